#pragma once
#include "text.h"

#include <QString>

// The border between the Windows-1251 text model and Qt's Unicode strings.
//
// In the editor string a CR LF pair is a line break; a lone CR or LF (an
// encrypted text can hold them) is shown as its control picture (U+240D,
// U+240A), and byte 0 as the picture for NUL (U+2400). Characters that
// Windows-1251 cannot hold become '?' on the way in.

// Text -> editor string, '\n' for each CR LF.
QString EditorStringFromText(std::string_view text);

// Plain clipboard text for other programs: the text through the code page,
// with each CR LF, each lone CR and each lone LF as '\n', and byte 0 as
// U+2400. (Vemtor itself reads its exact private form instead.)
QString ClipboardStringFromText(std::string_view text);
// Foreign clipboard text: '\r\n', lone '\r' and lone '\n' all become CR LF;
// U+0000 and U+2400 become byte 0; nothing is cut.
Text TextFromClipboardString(const QString& text);
