// The window's conversations with the user and the desktop (message boxes, file
// dialogs, opening a folder or a web address) behind one small interface, so that
// tests can answer them without a person at the screen.
#pragma once
#include <QString>
#include <QUrl>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace tolvane {

// (label, space-separated glob patterns), as the i18n module builds them.
using FileFilters = std::vector<std::pair<std::string, std::string>>;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    // `details`, when not empty, is shown on request below the question (one line a
    // file that failed, say), so that a long list never hides the question itself.
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                            const QString& details = {}) = 0;

    // Each returns the chosen path, or nothing when the user cancels.
    virtual std::optional<QString> open_file(QWidget* parent, const QString& title,
                                             const FileFilters& filters) = 0;
    // Opens in `start` when it is a folder that exists, else where the toolkit likes.
    virtual std::optional<QString> choose_folder(QWidget* parent, const QString& title,
                                                 const QString& start = {}) = 0;
    // Opens in the folder of `initial_path` with its file name selected; a bare name
    // opens where the toolkit likes. `default_suffix` (without dot) is added to a name
    // typed without extension.
    virtual std::optional<QString> save_file(QWidget* parent, const QString& title,
                                             const QString& initial_path, const FileFilters& filters,
                                             const QString& default_suffix) = 0;

    // A local folder in the file manager or a web address in the browser; the
    // outcome is of no interest to the window.
    virtual void open_url(const QUrl& url) = 0;
};

// The real thing: QMessageBox, QFileDialog and QDesktopServices.
class QtDialogs : public Dialogs {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                    const QString& details = {}) override;
    std::optional<QString> open_file(QWidget* parent, const QString& title,
                                     const FileFilters& filters) override;
    std::optional<QString> choose_folder(QWidget* parent, const QString& title,
                                         const QString& start = {}) override;
    std::optional<QString> save_file(QWidget* parent, const QString& title, const QString& initial_path,
                                     const FileFilters& filters, const QString& default_suffix) override;
    void open_url(const QUrl& url) override;
};

}  // namespace tolvane
