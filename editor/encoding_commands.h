#pragma once
#include "document_file.h"
#include "file_save.h"
#include "text.h"
#include "text_codec.h"

#include <memory>

class QMenu;
class QWidget;
class TForm1;

// Document files in their encodings: the window keeps the text as the file
// holds it and writes it back in the file's encoding (see document_file.h).

// Writes a text held in `storage` to `path` in the encoding `file` (see
// WriteDocumentFile). Throws UnencodableTextError, having written nothing,
// when the encoding cannot hold a character of the text. The source may be
// called more than once.
void WriteEncodedFile(const UiText& path, const SpanSource& text, TextEncoding storage, TextEncoding file,
                      ReadOnlySave readOnly = ReadOnlySave::Refuse);

// The file-name panel of the status bar: its tool tip names the document's
// encoding, and its context menu reopens the file in another one or converts
// the text to another one.
void InstallEncodingPanel(TForm1& form);
void ShowDocumentEncoding(TForm1& form);
// The panel's context menu: "Reopen as <encoding>" for each encoding, disabled
// while the document has no file, and "Convert to <encoding>" for each.
std::unique_ptr<QMenu> BuildEncodingMenu(TForm1& form, QWidget* parent = nullptr);
