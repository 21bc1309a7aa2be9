#include "app/entry.h"

#include "app/commandwords.h"
#include "app/determiner.h"
#include "platform/instancechannel.h"
#include "platform/locations.h"
#include "platform/sessionend.h"
#include "platform/settingsstore.h"

#include <QApplication>

#include <clocale>
#include <cstdio>

namespace korvanel::app {

namespace {

const QString kClassName = QStringLiteral("TDeterminer");
const QString kCaption = QStringLiteral("Korvanel");

int runInstance(int argc, char** argv, const QByteArray& word,
                std::unique_ptr<platform::InstanceLock> lock,
                const platform::InstanceAddress& address) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(kCaption);
    QApplication::setApplicationDisplayName(QStringLiteral("Korvanel!"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Before anything can be asked to end: a signal that comes early waits in its pipe.
    platform::SessionEnd sessionEnd;

    platform::InstanceServer server;
    if (!server.listen(address.socketPath)) {
        std::fprintf(stderr, "korvanel: cannot listen on %s\n",
                     address.socketPath.toLocal8Bit().constData());
    }

    StartContext context{platform::Locations::forRunningProgram(),
                         platform::SettingsStore::defaultFilePath(), word};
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
    lock.reset();
    return 0;
}

}  // namespace

int runProgram(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    const QByteArray word = asciiLower(argc > 1 ? QByteArray(argv[1]) : QByteArray());
    const CommandWord command = lookupCommandWord(word);

    const auto address = platform::InstanceAddress::forCurrentUser(kClassName, kCaption);
    platform::Election election = platform::elect(address);

    if (command.known()) {
        if (!election.instanceFound) {
            return 2;
        }
        election.connection->send(command.message, command.wParam);
        return command.message == WM_SWITCHPORT ? 1 : 0;
    }
    if (election.instanceFound) {
        return 0;
    }
    if (!election.lock) {
        std::fprintf(stderr, "korvanel: another start is still becoming the instance\n");
        return 0;
    }
    return runInstance(argc, argv, word, std::move(election.lock), address);
}

}  // namespace korvanel::app
