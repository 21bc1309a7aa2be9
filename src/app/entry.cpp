#include "app/entry.h"

#include "app/commandwords.h"
#include "app/determiner.h"
#include "pictures/pictures.h"
#include "platform/instanceclient.h"
#include "platform/instanceserver.h"
#include "platform/locations.h"
#include "platform/sessionend.h"
#include "platform/settingsstore.h"

#include <QApplication>

#include <cstdio>

namespace korvanel::app {

int runInstance(int argc, char** argv, int lockFd, const QString& socketPath) {
    platform::InstanceLock lock(lockFd);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvanel!"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(pictures::icon(QStringLiteral("korvanel")));
    // Before anything can be asked to end: a signal that comes early waits in its pipe.
    platform::SessionEnd sessionEnd;

    platform::InstanceServer server;
    if (!server.listen(socketPath)) {
        std::fprintf(stderr, "korvanel: cannot listen on %s\n",
                     socketPath.toLocal8Bit().constData());
    }

    const std::string word = asciiLower(argc > 1 ? argv[1] : "");
    StartContext context{platform::Locations::forRunningProgram(),
                         platform::SettingsStore::defaultFilePath(),
                         QByteArray::fromStdString(word)};
    auto determiner = std::make_unique<TDeterminer>(context);
    QObject::connect(determiner.get(), &TDeterminer::closeGranted, &application,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    server.setHandler([d = determiner.get()](quint32 message, qint32 wParam) {
        d->HandleInstanceMessage(message, wParam);
    });
    QObject::connect(&sessionEnd, &platform::SessionEnd::ending, determiner.get(),
                     &TDeterminer::QueryEndSession);

    application.exec();
    server.setHandler({});
    determiner.reset();
    return 0;
}

}  // namespace korvanel::app
