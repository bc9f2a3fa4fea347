#pragma once
// Which encoding a file is in, from its bytes.
#include "text_codec.h"

#include <string_view>

// The encoding of a file from `sample`, its first bytes (the whole file when
// it is small; a megabyte is plenty), and `whole`, the UTF-8 scan of all of it:
// - a byte-order mark decides: UTF-8 with BOM, or UTF-16 LE/BE when the rest
//   converts exactly;
// - valid UTF-8, plain ASCII and coloured logs with ESC bytes among it: UTF-8;
// - UTF-8 but for a few invalid bytes (valid multi-byte characters outnumber
//   them eight to one): UTF-8, the stray bytes kept as they are;
// - control bytes no text holds, more than one in 1024 (binary data, an
//   encrypted text): Windows-1251,
//   which keeps every byte;
// - otherwise the single-byte encoding the text reads best in: Windows-1251,
//   KOI8-R, KOI8-U or CP866 for Cyrillic, Windows-1252 for Western text.
//   ISO-8859-1 is never guessed: it reads every letter as Windows-1252 does,
//   and Windows-1252 can take curly quotes, dashes and the euro sign typed
//   later without a switch to UTF-8.
TextEncoding RecogniseEncoding(std::string_view sample, const Utf8Stats& whole);

// The same for a whole file in memory.
TextEncoding RecogniseEncoding(std::string_view bytes);

// How much the bytes read like Russian text in a single-byte encoding: the
// sum of the log-likelihoods of each character following the one before.
long RussianScore(std::string_view bytes, TextEncoding encoding);
