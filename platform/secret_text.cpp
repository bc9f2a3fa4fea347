/*
 * Zeroes a string's bytes in place, then empties it.
 */
#include "secret_text.h"

#include <cstring>

void WipeString(std::string& text) noexcept
{
    if (!text.empty()) {
        // Without volatile, the compiler could drop these writes as dead stores.
        volatile char* p = text.data();
        for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    }
    text.clear();
}

void SecretText::Wipe() noexcept { WipeString(text_); }
