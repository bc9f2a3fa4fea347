#pragma once
#include <string>
#include <utility>

// A text that must not outlive its use (a password): its bytes are wiped when
// it is destroyed or moved from.
class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.Wipe(); }
    SecretText& operator=(SecretText&& other) noexcept
    {
        if (this != &other) {
            Wipe();
            text_ = std::move(other.text_);
            other.Wipe();
        }
        return *this;
    }
    ~SecretText() { Wipe(); }

    const std::string& Value() const { return text_; }
    void Wipe() noexcept;

private:
    std::string text_;
};

// Overwrites a string's bytes with zeros in a way the compiler keeps.
void WipeString(std::string& text) noexcept;
