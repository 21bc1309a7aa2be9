// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound.h"

#include "platform/files.h"

#include <QEventLoop>
#include <QSoundEffect>
#include <QTimer>
#include <QtEndian>

namespace korvanel::platform {

QUrl builtInRingSound() {
    return QUrl(QStringLiteral("qrc:/sound/PHONE.wav"));
}

bool isWaveFile(const QString& fileName) {
    // Only a regular file: opening a FIFO would block until someone writes to it, and a
    // device may never end. The format chunk comes first in practice; a little room for
    // chunks before it.
    const FileRead file = readRegularFile(fileName, 4096);
    if (file.status != FileRead::Read) {
        return false;
    }
    const QByteArray& head = file.bytes;
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") {
        return false;
    }
    qsizetype pos = 12;
    while (pos + 8 <= head.size()) {
        const QByteArray id = head.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(head.constData() + pos + 4);
        if (id == "fmt ") {
            if (pos + 10 > head.size()) {
                return false;
            }
            const quint16 format = qFromLittleEndian<quint16>(head.constData() + pos + 8);
            return format == 1 || format == 3 || format == 0xFFFE;
        }
        pos += 8 + qsizetype(size) + (size & 1);
    }
    return false;
}

SignalSound::SignalSound(QObject* parent) : QObject(parent), m_effect(new QSoundEffect(this)) {
    connect(m_effect, &QSoundEffect::statusChanged, this, &SignalSound::onStatusChanged);
}

SignalSound::~SignalSound() {
    // Qt's sample cache deadlocks at exit when a sample is still being decoded on its
    // loader thread, so let a load in progress finish first (bounded).
    if (m_effect->status() == QSoundEffect::Loading) {
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        connect(m_effect, &QSoundEffect::statusChanged, &loop, [this, &loop] {
            if (m_effect->status() != QSoundEffect::Loading) {
                loop.quit();
            }
        });
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_effect->stop();
}

void SignalSound::PlaySignal(const QString& fileName, quint32 flags) {
    m_effect->stop();
    const bool allowDefault = !(flags & SND_NODEFAULT);
    QUrl source = builtInRingSound();
    m_fallBack = false;
    if (!fileName.isEmpty()) {
        if (isWaveFile(fileName)) {
            source = QUrl::fromLocalFile(fileName);
            m_fallBack = allowDefault;
        } else if (!allowDefault) {
            m_effect->setSource(QUrl());
            return;
        }
    }
    m_effect->setSource(source);
    m_effect->setLoopCount((flags & SND_LOOP) ? int(QSoundEffect::Infinite) : 1);
    m_effect->play();
}

void SignalSound::Stop() {
    m_fallBack = false;
    m_effect->stop();
}

bool SignalSound::isPlaying() const {
    return m_effect->isPlaying();
}

bool SignalSound::isLooping() const {
    return m_effect->loopCount() == QSoundEffect::Infinite;
}

QUrl SignalSound::source() const {
    return m_effect->source();
}

// A user's file that passed the header check but cannot be decoded: the built-in sound.
void SignalSound::onStatusChanged() {
    if (m_effect->status() != QSoundEffect::Error || !m_fallBack) {
        return;
    }
    m_fallBack = false;
    m_effect->setSource(builtInRingSound());
    m_effect->play();
}

}  // namespace korvanel::platform
