// The real message boxes, file dialogs and desktop services.
#include "app/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace tolvane {

namespace {

// Gives one "label (patterns)" entry per filter, the form in which Qt reads the patterns from the
// parentheses: the label Markdown with *.md becomes "Markdown (*.md)".
QStringList filter_list(const FileFilters& filters) {
    QStringList parts;
    for (const auto& [label, patterns] : filters)
        parts << QString::fromStdString(label) + " (" + QString::fromStdString(patterns) + ")";
    return parts;
}

// Qt's static file dialogs return an empty string on cancel; turning it into nullopt lets callers
// leave their fields untouched with a plain if.
std::optional<QString> chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return path;
}

// Messages carry file names and the converters' texts, which must never be taken
// for markup, as QMessageBox's static helpers would when a text looks like HTML.
QMessageBox::StandardButton show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     const QString& details = {}) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    // Empty details add no details button, so callers that pass none get a plain box.
    box.setDetailedText(details);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void QtDialogs::information(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok);
}

void QtDialogs::warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok);
}

void QtDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
}

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                           const QString& details) {
    // Escape or the title bar's close button counts as No, the box's only rejecting button, so
    // just an explicit Yes gives true.
    return show_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    details) == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::open_file(QWidget* parent, const QString& title,
                                            const FileFilters& filters) {
    // The static call takes all filters as one string parted by ";;", while save_file passes the
    // list itself.
    const QString filter = filter_list(filters).join(";;");
    return chosen(QFileDialog::getOpenFileName(parent, title, QString(), filter));
}

std::optional<QString> QtDialogs::choose_folder(QWidget* parent, const QString& title, const QString& start) {
    return chosen(QFileDialog::getExistingDirectory(parent, title, start));
}

// Blocks until the user answers and gives nullopt on cancel. The dialog is built as an object
// because QFileDialog::getSaveFileName has no parameter for a default suffix.
std::optional<QString> QtDialogs::save_file(QWidget* parent, const QString& title,
                                            const QString& initial_path, const FileFilters& filters,
                                            const QString& default_suffix) {
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filter_list(filters));
    // Added to a typed name that has no suffix: with "md", "notes" comes back as "notes.md".
    dialog.setDefaultSuffix(default_suffix);
    const QFileInfo initial(initial_path);
    // A bare name such as "output.md" would resolve against the process's working directory, so
    // the folder is set only when the path names one: "/docs/output.md" opens "/docs" with
    // "output.md" filled in.
    if (initial_path.contains('/') || initial_path.contains('\\'))
        dialog.setDirectory(initial.absolutePath());
    dialog.selectFile(initial.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return chosen(dialog.selectedFiles().first());
}

void QtDialogs::open_url(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace tolvane
