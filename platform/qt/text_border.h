#pragma once
#include "text.h"

#include <QString>

// The border between the editor's UTF-8 text and Qt's strings.
//
// Bytes that are no part of valid UTF-8 (kept from a file as they are) have
// no character: other programs see U+FFFD for each.

// Text -> a string for a plain text widget: '\n' for each CR LF, a lone CR
// or LF (an encrypted text can hold them) as its control picture (U+240D,
// U+240A), and U+0000 as the picture for NUL (U+2400).
QString EditorStringFromText(std::string_view text);

// Plain clipboard text for other programs: the characters, with each CR LF,
// each lone CR and each lone LF as '\n', and U+0000 as U+2400. (Vemtor
// itself reads its exact private form instead.)
QString ClipboardStringFromText(std::string_view text);
// Foreign clipboard text: '\r\n', lone '\r' and lone '\n' all become
// `lineBreak`; U+0000 and U+2400 become U+0000; every other character comes
// in as it is.
Text TextFromClipboardString(const QString& text, std::string_view lineBreak = "\n");
