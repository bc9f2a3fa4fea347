#pragma once
#include "encoding.h"
#include "text.h"

#include <memory>
#include <optional>
#include <string_view>

class QMenu;
class QWidget;
class TForm1;

// Document files in their encodings: the window reads a file into its
// Windows-1251 text and writes it back in the encoding it was read in.

struct EncodedFile {
    Text text;
    Encoding encoding;
};

// Reads `path` and decodes it, in `encoding` or, without one, in the encoding
// it is recognised as. UTF-8 stands for UTF-8 with BOM when the file starts
// with the mark. Throws CommandError naming the first character the text
// cannot hold, with its line and column.
EncodedFile ReadEncodedFile(const UiText& path, std::optional<Encoding> encoding);

// Encodes `text` and writes it to `path`. Throws CommandError naming the first
// character the encoding lacks; the file is then left alone.
void WriteEncodedFile(const UiText& path, std::string_view text, Encoding encoding);

// The file-name panel of the status bar: its tool tip names the document's
// encoding, and its context menu reopens the file in another one.
void InstallEncodingPanel(TForm1& form);
void ShowDocumentEncoding(TForm1& form);
// The panel's context menu: "Reopen as <encoding>" for each encoding, disabled
// while the document has no file.
std::unique_ptr<QMenu> BuildEncodingMenu(TForm1& form, QWidget* parent = nullptr);
