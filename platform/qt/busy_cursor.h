#pragma once
#include <QCursor>
#include <QGuiApplication>

// The wait cursor for as long as it lives: reading, showing or writing a big
// text takes seconds.
class BusyCursor {
public:
    explicit BusyCursor(bool busy = true) : busy_(busy)
    {
        if (busy_) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~BusyCursor()
    {
        if (busy_) QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool busy_;
};
