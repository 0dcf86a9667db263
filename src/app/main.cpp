// tolvane: the desktop window. An optional source path, as a file manager passes it,
// fills the Source field.
#include <QApplication>

#include "app/app.h"
#include "core/platform.h"

int main(int argc, char** argv) {
    tolvane::platform::retain_freed_memory();
    QApplication application(argc, argv);
    tolvane::DocMarkdownApp window;
    if (const QStringList args = QApplication::arguments(); args.size() > 1) window.open_source(args.at(1));
    window.show();
    return application.exec();
}
