#pragma once
#include <string>
#include <utility>

// Overwrites a string's whole buffer with zeros in a way the compiler keeps,
// then empties it.
void WipeString(std::string& text) noexcept;

// A text that must not outlive its use (a password): its bytes are wiped when
// it is destroyed or moved from.
class SecretText {
public:
    SecretText() = default;
    // Takes the bytes over and wipes what a short string leaves behind in the source.
    explicit SecretText(std::string&& text) : text_(std::move(text)) { WipeString(text); }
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

