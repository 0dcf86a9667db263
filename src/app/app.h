// The program's main window: the source and output form, the language switch, the
// Help menu, and conversions run on a worker thread with their outcome shown here.
#pragma once
#include <QMainWindow>
#include <QPoint>
#include <QTranslator>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/dialogs.h"
#include "core/converter.h"
#include "core/stop.h"
#include "i18n/i18n.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QHBoxLayout;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;
class QRect;
class QPushButton;

namespace tolvane {

class ElidedLabel;
class PostBox;

// "tolvane — Brenvik Technology", the same in every language.
QString window_title();

// A file of a batch that did not convert, with the core's own message.
struct FailedFile {
    QString source;
    QString message;
};

class DocMarkdownApp : public QMainWindow {
    Q_OBJECT

public:
    explicit DocMarkdownApp(std::unique_ptr<Dialogs> dialogs = std::make_unique<QtDialogs>(),
                            QWidget* parent = nullptr);
    ~DocMarkdownApp() override;

    // Fills Source with a file or folder named from outside (the command line, a file
    // manager) and proposes its output, as the pickers do.
    void open_source(const QString& path);

    const std::string& language() const { return lang; }
    bool busy() const { return _busy; }
    QString status_text() const;

    static QString _lang_label(std::string_view code);
    static std::string _lang_code_from_label(const QString& label);
    // Top-left corner that centres a w x h window within `area` (the screen's space
    // left free by panels), rounded down.
    static QPoint _center_position(const QRect& area, int w, int h);

    void _center();
    void _apply_language();
    void _on_language_change();

    void _pick_file();
    void _pick_folder();
    void _pick_out();
    // Empties the form; while a conversion runs, the same button stops it instead.
    void _clear();
    void _start_convert();
    void _on_success(const ConvertOutput& result, const std::vector<FailedFile>& failures = {});
    void _on_error(const QString& message);
    void _on_stopped();

    void _show_welcome();
    void _show_how_it_works();
    void _open_paypal();
    void _show_about();
    void _show_credits();

    // The window's parts, open so that the window can be driven from outside.
    QLineEdit* source_var = nullptr;
    QLineEdit* out_var = nullptr;
    ElidedLabel* status_var = nullptr;
    QCheckBox* force_ocr_var = nullptr;
    QComboBox* lang_var = nullptr;
    QMenuBar* menubar = nullptr;
    QMenu* help_menu = nullptr;
    QPushButton* convert_btn = nullptr;
    QProgressBar* progress = nullptr;
    QWidget* _root = nullptr;
    std::map<std::string, QWidget*> _widgets;

signals:
    // Every change of the status line, in order, including progress messages.
    void status_changed(const QString& text);

protected:
    // Closing while a conversion runs stops it at its next page or file and waits for
    // it, so that nothing is left half written and the OCR engines are freed in order.
    void closeEvent(QCloseEvent* event) override;

private:
    struct Request {
        std::string source;
        std::optional<std::string> output;
        std::string ocr_mode;
    };

    static void _convert_worker(std::shared_ptr<PostBox> box, Request request, const StopFlag* stop);

    // A status text of the window's own, kept as its key so that a language switch can
    // say it again; texts from the conversion core are kept as they came.
    struct OwnStatus {
        std::string key;
        i18n::NamedValues values;
    };

    void _build_menu();
    void _fill_menus();
    void _build_ui();
    QWidget* _build_header();
    QHBoxLayout* _form_row(QWidget* frame, const char* label_name, QLineEdit*& entry);
    QPushButton* _button(QWidget* frame, const char* key, void (DocMarkdownApp::*slot)());
    QWidget* _named(const char* key, QWidget* widget);
    QWidget* _build_source_row();
    QWidget* _build_output_row();
    QWidget* _build_actions_row();
    QString ui_text(const char* key) const;
    QPushButton* clear_button() const;
    void take_file_source(const QString& path);
    void take_folder_source(const QString& path);
    void set_status(const QString& text);
    void show_status(std::string key, i18n::NamedValues values = {});
    // Texts of the controls a mnemonic reaches, with their letters chosen afresh.
    void label_controls();
    void set_clear_key(const char* key);
    void fit_to_screen();
    // Says at once when a typed or given local source does not exist.
    bool report_missing_source(const QString& source);
    void set_idle();
    void load_qt_texts();
    void stop_worker();

    std::string lang;
    bool _busy = false;
    std::optional<OwnStatus> own_status_;
    const char* clear_key_ = "clear";
    std::unique_ptr<Dialogs> dialogs_;
    std::shared_ptr<PostBox> posts_;
    QTranslator qt_texts_;  // Qt's own texts (dialog buttons, file dialogs) in `lang`
    Request running_;       // the request of the conversion running or last run
    StopFlag stop_{false};
    std::thread worker_;  // joined when its outcome arrives, or on closing
};

}  // namespace tolvane
