// Choosing source and output, and running one conversion at a time on a worker
// thread while the window stays responsive.
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <exception>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/post_box.h"
#include "core/detect.h"
#include "core/ocr_utils.h"
#include "core/paths.h"
#include "core/text.h"
#include "i18n/i18n.h"

namespace tolvane {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string trimmed(const QLineEdit* entry) { return std::string(trim(entry->text().toStdString())); }

// Beside an archive, a folder named after it; beside any other file, its .md twin.
std::string default_output_for(const QString& picked) {
    const fs::path path = path_from_utf8(picked.toStdString());
    const std::string name = file_name_utf8(path);
    const StemExt parts = split_ext(name);
    const std::string out_name =
        to_lower(parts.ext) == ".zip" ? parts.stem + "_markdown" : replace_ext(name, ".md");
    return display_path(path.parent_path() / path_from_utf8(out_name));
}

QString native(const QString& path) { return qs(display_path(path_from_utf8(path.toStdString()))); }

bool names_folder_output(const std::string& source) {
    if (source.empty()) return false;
    std::error_code ec;
    return fs::is_directory(path_from_utf8(source), ec) || to_lower(source).ends_with(".zip");
}

// The current output as it stands, or "output.md" beside a local source; a bare
// "output.md" when neither names a folder.
std::string save_dialog_start(const std::string& source, const std::string& current) {
    if (!current.empty()) return display_path(fs::absolute(path_from_utf8(current)));
    if (source.empty() || is_url(source)) return "output.md";
    return display_path(fs::absolute(path_from_utf8(source)).parent_path() / "output.md");
}

}  // namespace

void DocMarkdownApp::_pick_file() {
    const auto picked = dialogs_->open_file(this, ui_text("pick_file"), i18n::file_types(lang));
    if (picked) take_file_source(*picked);
}

void DocMarkdownApp::_pick_folder() {
    const auto picked = dialogs_->choose_folder(this, ui_text("pick_folder"));
    if (picked) take_folder_source(*picked);
}

void DocMarkdownApp::open_source(const QString& path) {
    std::error_code ec;
    if (fs::is_directory(path_from_utf8(path.toStdString()), ec))
        take_folder_source(path);
    else
        take_file_source(path);
}

void DocMarkdownApp::take_file_source(const QString& path) {
    source_var->setText(path);
    out_var->setText(qs(default_output_for(path)));
    if (!report_missing_source(path)) show_status("status_ready");
}

void DocMarkdownApp::take_folder_source(const QString& path) {
    source_var->setText(path);
    out_var->setText(qs(display_path(path_from_utf8(path.toStdString()) / "_markdown")));
    show_status("status_folder_ready");
}

// Web addresses are only known to exist once fetched, so they are never reported here.
bool DocMarkdownApp::report_missing_source(const QString& source) {
    const std::string text(trim(source.toStdString()));
    std::error_code ec;
    if (text.empty() || is_url(text) || fs::exists(path_from_utf8(text), ec)) return false;
    show_status("status_not_found", {{"path", text}});
    return true;
}

// The dialogs open where the output now lies (or beside the source), so that pressing
// Save or Choose at once keeps the output where it was.
void DocMarkdownApp::_pick_out() {
    const std::string source = trimmed(source_var);
    const std::string current = trimmed(out_var);
    if (names_folder_output(source)) {
        if (auto folder = dialogs_->choose_folder(this, ui_text("pick_out_folder"), qs(current)))
            out_var->setText(native(*folder));
        return;
    }
    const FileFilters filters{{i18n::t(lang, "ft_markdown"), "*.md"},
                              {i18n::t(lang, "ft_all"), i18n::ALL_FILES_PATTERN}};
    const auto chosen = dialogs_->save_file(this, ui_text("save_markdown"),
                                            qs(save_dialog_start(source, current)), filters, "md");
    if (chosen) out_var->setText(native(*chosen));
}

void DocMarkdownApp::_clear() {
    if (_busy) {
        // Once asked, the worker ends at its next page or file; the button waits with it.
        stop_ = true;
        clear_button()->setEnabled(false);
        return;
    }
    source_var->clear();
    out_var->clear();
    force_ocr_var->setChecked(false);
    show_status("status_idle");
}

void DocMarkdownApp::_start_convert() {
    if (_busy) return;
    Request request{trimmed(source_var), std::nullopt, force_ocr_var->isChecked() ? "always" : "auto"};
    if (std::string out = trimmed(out_var); !out.empty()) request.output = std::move(out);
    if (request.source.empty()) {
        dialogs_->warning(this, ui_text("missing_source_title"), ui_text("missing_source_body"));
        return;
    }
    _busy = true;
    running_ = request;
    stop_ = false;
    convert_btn->setEnabled(false);
    set_clear_key("stop");
    progress->setRange(0, 0);
    show_status("status_converting");
    try {
        worker_ = std::thread(&DocMarkdownApp::_convert_worker, posts_, std::move(request), &stop_);
    } catch (const std::system_error& e) {
        _on_error(qs(e.what()));
    }
}

// Runs on the worker thread: it touches nothing of the window and reports only
// through posted calls, so the window thread sees progress, then one outcome.
void DocMarkdownApp::_convert_worker(std::shared_ptr<PostBox> box, Request request, const StopFlag* stop) {
    const ProgressCallback report = [box](const std::string& message) {
        box->post([text = qs(message)](DocMarkdownApp& app) { app.set_status(text); });
    };
    std::vector<FailedFile> failures;
    BatchOptions options;
    options.stop = stop;
    options.report = [&failures](const BatchFileReport& record) {
        if (record.status == "error")
            failures.push_back({qs(display_path(record.source)), qs(record.message)});
    };
    try {
        ConvertOutput result =
            convert_to_markdown(request.source, request.output, request.ocr_mode, report, options);
        box->post([result = std::move(result), failures = std::move(failures)](DocMarkdownApp& app) {
            app._on_success(result, failures);
        });
    } catch (const ConversionStopped&) {
        box->post([](DocMarkdownApp& app) { app._on_stopped(); });
    } catch (const std::exception& e) {
        box->post([text = qs(e.what())](DocMarkdownApp& app) { app._on_error(text); });
    } catch (...) {
        box->post([](DocMarkdownApp& app) { app._on_error(QString()); });
    }
}

// The worker has posted its outcome as its last act, so joining it is immediate.
void DocMarkdownApp::set_idle() {
    if (worker_.joinable()) worker_.join();
    _busy = false;
    progress->setRange(0, 1);
    progress->setValue(0);
    convert_btn->setEnabled(true);
    set_clear_key("clear");
    clear_button()->setEnabled(true);
    // Disabling the focused Stop button sent the focus along the chain to Donate, where
    // the next Space would open a payment page.
    convert_btn->setFocus(Qt::OtherFocusReason);
}

void DocMarkdownApp::stop_worker() {
    if (!worker_.joinable()) return;
    stop_ = true;
    worker_.join();
    release_ocr_engines();
}

void DocMarkdownApp::closeEvent(QCloseEvent* event) {
    if (_busy) {
        hide();
        stop_worker();
        // The outcome it posted on its way out is of no use to a closed window.
        posts_->close();
        set_idle();
    }
    event->accept();
}

void DocMarkdownApp::_on_success(const ConvertOutput& result, const std::vector<FailedFile>& failures) {
    set_idle();
    fs::path to_open;
    QString message;
    QStringList details;
    if (const auto* paths = std::get_if<std::vector<fs::path>>(&result)) {
        // The batch's own root, where the next Convert writes into the same tree again.
        to_open = batch_output_folder(running_.source, running_.output);
        i18n::NamedValues values{{"count", std::to_string(paths->size())}, {"folder", display_path(to_open)}};
        const char* status_key = "status_done_many";
        const char* message_key = "done_many";
        if (!failures.empty()) {
            values.emplace_back("failed", std::to_string(failures.size()));
            status_key = "status_done_many_failed";
            message_key = "done_many_failed";
            for (const FailedFile& failed : failures) details << failed.source + ": " + failed.message;
        }
        out_var->setText(qs(display_path(to_open)));
        show_status(status_key, values);
        message = qs(i18n::t(lang, message_key, values));
    } else {
        const fs::path& path = std::get<fs::path>(result);
        to_open = path.parent_path();
        const i18n::NamedValues values{{"path", display_path(path)}};
        out_var->setText(qs(display_path(path)));
        show_status("status_done_one", values);
        message = qs(i18n::t(lang, "done_one", values));
    }
    if (dialogs_->ask_yes_no(this, ui_text("done_title"), message, details.join('\n')))
        dialogs_->open_url(QUrl::fromLocalFile(qs(path_to_utf8(to_open))));
}

// Nothing to ask: the user stopped it, and the core left no unfinished file behind.
void DocMarkdownApp::_on_stopped() {
    set_idle();
    show_status("status_stopped");
}

void DocMarkdownApp::_on_error(const QString& message) {
    set_idle();
    show_status("status_error");
    dialogs_->error(this, ui_text("error"), message);
}

}  // namespace tolvane
