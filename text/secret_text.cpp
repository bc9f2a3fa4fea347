#include "secret_text.h"


void WipeString(std::string& text) noexcept
{
    text.resize(text.capacity()); // the bytes past the end may hold an earlier secret
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

void SecretText::Wipe() noexcept { WipeString(text_); }
