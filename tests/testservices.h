// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "manualclock.h"
#include "platform/desktop.h"
#include "platform/filedialogs.h"
#include "platform/messageboxes.h"
#include "platform/services.h"
#include "platform/systemclock.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace korvanel::test {

// Records every box; a test that wants the box on screen as well sets alsoShow.
class RecordingMessageBoxes : public platform::MessageBoxes {
public:
    void show(const platform::BoxRequest& request) override {
        shown.push_back(request);
        if (alsoShow) {
            alsoShow(request);
        }
    }
    std::vector<platform::BoxRequest> shown;
    std::function<void(const platform::BoxRequest&)> alsoShow;
};

// Records each request and answers with the next queued path (empty, that is cancelled,
// when none is left); a test that wants the real dialog sets alsoShow, whose answer counts.
class RecordingOpenFileDialogs : public platform::OpenFileDialogs {
public:
    QString getOpenFileName(const platform::OpenFileRequest& request) override {
        requests.push_back(request);
        if (alsoShow) {
            return alsoShow(request);
        }
        if (answers.empty()) {
            return QString();
        }
        QString answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<platform::OpenFileRequest> requests;
    std::vector<QString> answers;
    std::function<QString(const platform::OpenFileRequest&)> alsoShow;
};

// Records what would have gone to the desktop's handlers.
class RecordingDesktop : public platform::DesktopOpener {
public:
    bool open(const QString& target) override {
        opened << target;
        return true;
    }
    QStringList opened;
};

// The services a test hands in: recording boxes, dialogs and desktop, and the machine's
// clock, or a manual one once the test takes it (it must outlive what was handed it).
struct TestServices {
    RecordingMessageBoxes boxes;
    RecordingOpenFileDialogs fileDialogs;
    RecordingDesktop desktop;

    ManualClock& useManualClock() {
        m_clock = &m_manualClock;
        return m_manualClock;
    }
    platform::Clock& clock() { return *m_clock; }
    platform::Services services() { return {boxes, fileDialogs, desktop, *m_clock}; }

private:
    platform::SystemClock m_systemClock;
    ManualClock m_manualClock;
    platform::Clock* m_clock = &m_systemClock;
};

}  // namespace korvanel::test
