// tolvane: the desktop window. It reads no command line of its own.
#include <QApplication>

#include "app/app.h"
#include "core/platform.h"

int main(int argc, char** argv) {
    tolvane::platform::retain_freed_memory();
    QApplication application(argc, argv);
    tolvane::DocMarkdownApp window;
    window.show();
    return application.exec();
}
