#include "encoding_commands.h"

#include "command_error.h"
#include "document_files.h"
#include "form1.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace {

constexpr Encoding kReopenChoices[] = {Encoding::Cp1251, Encoding::Utf8, Encoding::Koi8r, Encoding::Cp866};

QLabel* FileNamePanel(TForm1& form) { return form.findChild<QLabel*>(QStringLiteral("Panel3")); }

} // namespace

EncodedFile ReadEncodedFile(const UiText& path, std::optional<Encoding> encoding)
{
    Text bytes = ReadDocumentFile(path);
    Encoding chosen = encoding ? *encoding : Recognise(bytes);
    if (chosen == Encoding::Utf8 && bytes.starts_with("\xEF\xBB\xBF")) chosen = Encoding::Utf8Bom;
    DecodeResult decoded = DecodeToModel(bytes, chosen);
    if (decoded.problem)
        throw CommandError("Cannot open file " + path + " as " + std::string(EncodingDisplayName(chosen)) + ". " +
                           DescribeDecodeProblem(*decoded.problem, chosen));
    return {std::move(decoded.text), chosen};
}

void WriteEncodedFile(const UiText& path, std::string_view text, Encoding encoding)
{
    if (encoding == Encoding::Cp1251) {
        WriteDocumentFile(path, text);
        return;
    }
    const EncodeResult encoded = EncodeFromModel(text, encoding);
    if (encoded.problem)
        throw CommandError("Cannot save file " + path + " in " + std::string(EncodingDisplayName(encoding)) + ". " +
                           DescribeEncodeProblem(*encoded.problem, encoding));
    WriteDocumentFile(path, encoded.bytes);
}

void ShowDocumentEncoding(TForm1& form)
{
    if (QLabel* panel = FileNamePanel(form))
        panel->setToolTip(QString::fromUtf8(EncodingDisplayName(form.FileEncoding).data()));
}

std::unique_ptr<QMenu> BuildEncodingMenu(TForm1& form, QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    const bool russian = form.Russian1 && form.Russian1->isChecked();
    for (Encoding encoding : kReopenChoices) {
        const QString name = QString::fromUtf8(EncodingDisplayName(encoding).data());
        QAction* item = menu->addAction(russian ? QStringLiteral("Открыть заново в %1").arg(name)
                                                : QStringLiteral("Reopen as %1").arg(name));
        item->setEnabled(!form.CurrentFile.empty());
        item->setCheckable(true);
        item->setChecked(!form.CurrentFile.empty() &&
                         (form.FileEncoding == encoding ||
                          (encoding == Encoding::Utf8 && form.FileEncoding == Encoding::Utf8Bom)));
        QObject::connect(item, &QAction::triggered, &form,
                         [&form, encoding] { form.RunCommand([&] { form.ReopenAs(encoding); }); });
    }
    return menu;
}

void InstallEncodingPanel(TForm1& form)
{
    QLabel* panel = FileNamePanel(form);
    if (!panel) return;
    panel->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(panel, &QWidget::customContextMenuRequested, &form, [&form, panel](const QPoint& at) {
        const auto menu = BuildEncodingMenu(form, panel);
        menu->exec(panel->mapToGlobal(at));
    });
    ShowDocumentEncoding(form);
}
