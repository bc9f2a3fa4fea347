// Storage positions and line indexes stay their own types: none is made from
// a plain number, the other type or a count without saying so, and only the
// arithmetic that keeps the meaning compiles. The build is the test.
#include <QTest>

#ifndef Q_MOC_RUN // moc reads no concepts
#include "positions.h"

#include <concepts>
#include <cstddef>

namespace {

template <class A, class B>
concept Addable = requires(A a, B b) { a + b; };
template <class A, class B>
concept Subtractable = requires(A a, B b) { a - b; };
template <class A, class B>
concept Comparable = requires(A a, B b) { a < b; } || requires(A a, B b) { a == b; };

template <class Pos, class Other>
constexpr bool kKeptApart = !std::convertible_to<std::size_t, Pos> && !std::convertible_to<Pos, std::size_t> &&
                            !std::convertible_to<int, Pos> && !std::convertible_to<Other, Pos> &&
                            !std::constructible_from<Pos, Other> && !Comparable<Pos, std::size_t> &&
                            !Comparable<Pos, Other> && !Addable<Pos, Pos> && !Addable<Pos, Other> &&
                            !Subtractable<Pos, Other> && !Subtractable<std::size_t, Pos>;

template <class Pos>
constexpr bool kArithmetic = std::same_as<decltype(Pos() + std::size_t()), Pos> &&
                             std::same_as<decltype(Pos() - std::size_t()), Pos> &&
                             std::same_as<decltype(Pos() - Pos()), std::size_t> && Comparable<Pos, Pos>;

static_assert(kKeptApart<StoragePos, LineIndex>);
static_assert(kKeptApart<LineIndex, StoragePos>);
static_assert(kArithmetic<StoragePos>);
static_assert(kArithmetic<LineIndex>);
static_assert(StoragePos(7) - 3 == StoragePos(4) && StoragePos(9) - StoragePos(4) == 5);
static_assert(LineIndex(2) < LineIndex(10) && LineIndex(10) - LineIndex(2) == 8);

} // namespace
#endif

class TestPositions : public QObject {
    Q_OBJECT
private slots:
    void typesKeptApart() {}
};

QTEST_APPLESS_MAIN(TestPositions)
#include "test_positions.moc"
