// tolvane: the desktop window. It reads no command line of its own.
#include <QApplication>

#include "app/app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    tolvane::DocMarkdownApp window;
    window.show();
    return application.exec();
}
