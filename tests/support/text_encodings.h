#pragma once
// File encodings in tests: test rows of them, their names in failure
// messages, and texts made in them by the system's converter.
#include "system_iconv.h"
#include "text_codec.h"

#include <QByteArray>
#include <QMetaType>
#include <QTest>

#include <string>

Q_DECLARE_METATYPE(TextEncoding)

// A failed comparison names the encoding.
inline char* toString(const TextEncoding& encoding)
{
    return qstrdup(std::string(EncodingDisplayName(encoding)).c_str());
}

// The system converter's name of the encoding, without a byte-order mark.
inline const char* IconvName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
    case TextEncoding::Utf8Bom: return "UTF-8";
    case TextEncoding::Utf16Le: return "UTF-16LE";
    case TextEncoding::Utf16Be: return "UTF-16BE";
    case TextEncoding::Cp1251: return "CP1251";
    case TextEncoding::Koi8r: return "KOI8-R";
    case TextEncoding::Koi8u: return "KOI8-U";
    case TextEncoding::Cp866: return "CP866";
    case TextEncoding::Cp1252: return "CP1252";
    case TextEncoding::Latin1: return "ISO-8859-1";
    }
    return "UTF-8";
}

// A UTF-8 text as a file in `encoding` holds it, byte-order mark included;
// UTF-8 is taken as it is, stray bytes and all. "<iconv failed>" when the
// encoding cannot hold the text.
inline QByteArray In(TextEncoding encoding, const QByteArray& utf8)
{
    const QByteArray mark = QByteArray::fromStdString(std::string(ByteOrderMark(encoding)));
    if (encoding == TextEncoding::Utf8 || encoding == TextEncoding::Utf8Bom) return mark + utf8;
    return mark + Iconv(utf8, "UTF-8", IconvName(encoding));
}
