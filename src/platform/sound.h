// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QSoundEffect;

namespace korvanel::platform {

// Flags of the ring sound call, with the values the rest of the program knows them by.
constexpr quint32 SND_ASYNC = 0x0001;
constexpr quint32 SND_NODEFAULT = 0x0002;
constexpr quint32 SND_LOOP = 0x0008;

// The built-in ring sound "PHONE".
QUrl builtInRingSound();

// True when the file starts as a RIFF WAVE file whose format chunk names PCM (integer or
// float) samples, the kinds the sound player can decode.
bool isWaveFile(const QString& fileName);

// The program's one ring sound player. Without a sound device it plays silently: it keeps
// its state and reports no error.
class SignalSound : public QObject {
    Q_OBJECT
public:
    explicit SignalSound(QObject* parent = nullptr);
    ~SignalSound() override;

    // Plays the wave file `fileName`, or the built-in sound when it is empty, stopping
    // whatever played before. With SND_LOOP it repeats until Stop, without it plays once.
    // It never blocks: a call without SND_ASYNC plays asynchronously too. A missing file or
    // one that is no wave file is replaced by the built-in sound, unless SND_NODEFAULT is
    // given, and then nothing plays.
    void PlaySignal(const QString& fileName, quint32 flags);
    // Stops the sound; harmless when nothing plays.
    void Stop();

    bool isPlaying() const;
    bool isLooping() const;
    // What plays or played last; empty before the first call and after a silent failure.
    QUrl source() const;

private:
    void onStatusChanged();

    QSoundEffect* m_effect;
    bool m_fallBack = false;
};

}  // namespace korvanel::platform
