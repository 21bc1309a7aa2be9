// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/entry.h"

#include "app/commandwords.h"
#include "app/determiner.h"
#include "pictures/pictures.h"
#include "platform/files.h"
#include "platform/instanceclient.h"
#include "platform/instanceserver.h"
#include "platform/locations.h"
#include "platform/messageboxes.h"
#include "platform/sessionend.h"
#include "platform/sessionplatform.h"
#include "platform/settingsstore.h"
#include "platform/systemservices.h"
#include "platform/translations.h"
#include "version/versioninfo.h"

#include <QApplication>

#include <cstdio>

#include <unistd.h>

namespace korvanel::app {

int runInstance(int argc, char** argv, int lockFd, int listeningFd) {
    platform::InstanceLock lock(lockFd);
    // A file size limit makes a write fail with its reason, as a full disk does.
    platform::ignoreFileSizeSignal();
    QApplication application(argc, argv);
    platform::forgetQtPlatformChoice();
    QApplication::setApplicationName(QStringLiteral("Korvanel"));
    QApplication::setApplicationVersion(version::versionText(version::programVersion()));
    // The window's app id and the notifications' sender: the desktop entry's name, so that
    // the desktop shows the entry's icon and name for them.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVANEL_APP_ID));
    // Kept apart from Qt's display name, which would be appended to every window title.
    platform::setApplicationTitle(QStringLiteral("Korvanel!"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(pictures::icon(QStringLiteral("korvanel")));
    platform::loadQtTranslations();
    // Before anything can be asked to end: a signal that comes early waits in its pipe.
    platform::SessionEnd sessionEnd;

    platform::SystemServices services;

    // Commands that come before the main window can handle them wait in the server.
    platform::InstanceServer server(services.services().clock);
    if (listeningFd >= 0 && !server.adopt(listeningFd)) {
        std::fprintf(stderr, "korvanel: the instance channel could not be taken over\n");
        ::close(listeningFd);
    }

    const std::string word = asciiLower(argc > 1 ? argv[1] : "");
    StartContext context{services.services(),
                         platform::Locations::forRunningProgram(),
                         platform::SettingsStore::defaultFilePath(),
                         QByteArray::fromStdString(word),
                         &server,
                         &sessionEnd};
    auto determiner = std::make_unique<TDeterminer>(context);
    // An end requested while the start-up showed a box has closed it already; the run
    // ends here, as cleanly as any other.
    if (!determiner->allowClose()) {
        QObject::connect(determiner.get(), &TDeterminer::closeGranted, &application,
                         &QCoreApplication::quit, Qt::QueuedConnection);
        application.exec();
    }
    determiner.reset();
    return 0;
}

}  // namespace korvanel::app
