// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sys/stat.h>

using namespace korvanel;
using namespace korvanel::platform;

namespace {

// Reads the sound compiled into the Qt resources; it gives an empty array when the resource cannot
// be opened, so size checks and comparisons against it then fail.
QByteArray builtInBytes() {
    QFile file(QStringLiteral(":/sound/PHONE.wav"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Decodes a little-endian 16-bit value at byte offset at, with no bounds check, so the caller must
// make sure bytes holds at least at + 2 bytes.
quint16 le16(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}
quint32 le32(const QByteArray& bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Succeeds only if the file opens for writing, which creates or truncates it, and every byte is
// written; an empty array still leaves an empty file behind.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A wave header naming another sample format (0x55, compressed), with some data.
QByteArray compressedWave() {
    // Only the format field at offset 20 changes, after the 12-byte RIFF header and the 8-byte fmt
    // chunk header, so sizes, rate and samples stay valid and only the format can make the file
    // unusable.
    QByteArray wave = builtInBytes();
    qToLittleEndian<quint16>(0x55, wave.data() + 20);
    return wave;
}

}  // namespace

class TestSound : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void builtInSoundHasItsFormat();
    void builtInSoundIsWhatTheGeneratorMakes();
    void recognisesWaveFiles_data();
    void recognisesWaveFiles();
    void loopsUntilStopped();
    void playsAUsersFileOnce();
    void unusableFilesFallBackToTheBuiltInSound_data();
    void unusableFilesFallBackToTheBuiltInSound();
    void noDefaultMeansSilence();
    void stopWithoutSoundIsHarmless();
};

void TestSound::builtInSoundHasItsFormat() {
    const QByteArray wave = builtInBytes();
    // 44 bytes is the plain header: 12 for RIFF, 24 for the fmt chunk (8 of header, 16 of body)
    // and 8 for the data chunk header, so anything more holds at least one sample.
    QVERIFY(wave.size() > 44);
    QCOMPARE(wave.left(4), QByteArray("RIFF"));
    // The RIFF size counts every byte after its own 4-byte tag and 4-byte size field.
    QCOMPARE(le32(wave, 4), quint32(wave.size() - 8));
    QCOMPARE(wave.mid(8, 8), QByteArray("WAVEfmt "));
    QCOMPARE(le16(wave, 20), quint16(1));      // PCM
    QCOMPARE(le16(wave, 22), quint16(1));      // mono
    QCOMPARE(le32(wave, 24), quint32(11025));  // samples per second
    QCOMPARE(le16(wave, 34), quint16(8));      // bits per sample
    QCOMPARE(wave.mid(36, 4), QByteArray("data"));
    // At 8 bits and mono a sample is one byte, so the data chunk's byte count divided by the rate
    // gives seconds; for example 9923 bytes / 11025 ≈ 0.900 s.
    const double seconds = le32(wave, 40) / 11025.0;
    QVERIFY2(seconds > 0.85 && seconds < 0.95, QByteArray::number(seconds));
    // It starts and ends in silence (128 in 8-bit PCM), so the loop does not click.
    QCOMPARE(quint8(wave.at(44)), quint8(128));
    // back() is the file's last byte, which is the last sample only as long as no chunk follows
    // the data.
    QCOMPARE(quint8(wave.back()), quint8(128));
}

// The resource, the checked-in file and the generator's output must agree byte for byte, so none
// of the three can drift from the others.
void TestSound::builtInSoundIsWhatTheGeneratorMakes() {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        QSKIP("python3 is not installed");
    }
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("PHONE.wav"));
    const QString sourceDir = QStringLiteral(KORVANEL_SOURCE_DIR "/resources/sound");
    QProcess generator;
    generator.start(python, {sourceDir + QStringLiteral("/make_phone_wav.py"), out});
    // waitForFinished returns false both on the 60-second limit and when the process never
    // started.
    QVERIFY(generator.waitForFinished(60000));
    QCOMPARE(generator.exitCode(), 0);
    const QByteArray generated = test::readFile(out);
    // Checked first, so an empty output cannot pass by matching an empty resource.
    QVERIFY(!generated.isEmpty());
    QVERIFY2(generated == test::readFile(sourceDir + QStringLiteral("/PHONE.wav")),
             "PHONE.wav is stale: run make_phone_wav.py");
    QVERIFY(generated == builtInBytes());
}

void TestSound::recognisesWaveFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("wave");
    QTest::newRow("built-in") << builtInBytes() << true;
    QByteArray withChunk = builtInBytes();
    // Inserted at offset 12, right after "RIFF", the size and "WAVE": an 8-byte chunk header
    // saying 5, five bytes of content and one pad byte to reach an even length, 14 bytes in all,
    // so the reader must skip unknown chunks and honour the padding.
    withChunk.insert(12, QByteArray("LIST\x05\0\0\0abcde\0", 14));  // odd size, padded
    QTest::newRow("chunk before the format") << withChunk << true;
    QTest::newRow("compressed") << compressedWave() << false;
    QTest::newRow("text") << QByteArray("hello\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // The RIFF size of 4 covers only the form type, which is "AVI " rather than "WAVE".
    QTest::newRow("RIFF without WAVE") << QByteArray("RIFF\4\0\0\0AVI ") << false;
    // A WAVE form whose only chunk is an empty data chunk; the size 12 is 4 for "WAVE" plus the
    // 8-byte data header.
    QTest::newRow("no format chunk") << QByteArray("RIFF\x0c\0\0\0WAVEdata\0\0\0\0", 20) << false;
}

void TestSound::recognisesWaveFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, wave);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sound.wav"));
    QVERIFY(writeFile(path, bytes));
    // isWaveFile takes a path, so every row is written to a file of its own in a fresh temporary
    // directory.
    QCOMPARE(isWaveFile(path), wave);
}

void TestSound::loopsUntilStopped() {
    SignalSound sound;
    // An empty name selects the built-in sound; SND_LOOP makes it repeat.
    sound.PlaySignal(QString(), SND_ASYNC | SND_LOOP);
    QCOMPARE(sound.source(), builtInRingSound());
    QVERIFY(sound.isLooping());
    QVERIFY(sound.isPlaying());
    QTest::qWait(1500);  // longer than the sound itself
    QVERIFY(sound.isPlaying());
    sound.Stop();
    QVERIFY(!sound.isPlaying());
}

// A non-ASCII name with a space checks that the path survives QUrl::fromLocalFile, and the second
// call must replace the looping sound, loop flag included.
void TestSound::playsAUsersFileOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("мой звонок.wav"));
    QVERIFY(writeFile(path, builtInBytes()));
    SignalSound sound;
    sound.PlaySignal(QString(), SND_ASYNC | SND_LOOP);
    sound.PlaySignal(path, SND_ASYNC);
    QCOMPARE(sound.source(), QUrl::fromLocalFile(path));
    QVERIFY(!sound.isLooping());
    QVERIFY(sound.isPlaying());
    QTest::qWait(200);
    // After 200 ms the source is still the user's file, so it was not swapped for the built-in
    // sound once playback began.
    QCOMPARE(sound.source(), QUrl::fromLocalFile(path));
}

void TestSound::unusableFilesFallBackToTheBuiltInSound_data() {
    QTest::addColumn<QString>("name");
    // An empty array means no file is written: the missing, folder, FIFO and device rows rely on
    // this, and the FIFO is made with mkfifo instead.
    QTest::addColumn<QByteArray>("bytes");  // none: the file is not made
    QTest::newRow("missing") << "missing.wav" << QByteArray();
    QTest::newRow("text") << "text.wav" << QByteArray("hello\n");
    QTest::newRow("compressed") << "compressed.wav" << compressedWave();
    // "." joined to the temporary directory names the directory itself.
    QTest::newRow("folder") << "." << QByteArray();
    // Neither may block the alarm: a FIFO nobody writes to, a device without end.
    QTest::newRow("FIFO") << "fifo.wav" << QByteArray();
    QTest::newRow("device") << "/dev/zero" << QByteArray();
}

void TestSound::unusableFilesFallBackToTheBuiltInSound() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!bytes.isEmpty()) {
        QVERIFY(writeFile(path, bytes));
    }
    if (name == QLatin1String("fifo.wav")) {
        // 0600 lets only the owner read and write; mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    SignalSound sound;
    // The fallback keeps the caller's flags, so it must still loop until stopped.
    sound.PlaySignal(path, SND_ASYNC | SND_LOOP);
    QCOMPARE(sound.source(), builtInRingSound());
    QVERIFY(sound.isLooping());
    QVERIFY(sound.isPlaying());
    sound.Stop();
    QVERIFY(!sound.isPlaying());
}

void TestSound::noDefaultMeansSilence() {
    SignalSound sound;
    // With SND_NODEFAULT an unusable file leads to no sound at all, not to the built-in one, and
    // the source stays an empty URL.
    sound.PlaySignal(QStringLiteral("/no/such/sound.wav"), SND_ASYNC | SND_NODEFAULT);
    QVERIFY(!sound.isPlaying());
    QVERIFY(sound.source().isEmpty());
}

void TestSound::stopWithoutSoundIsHarmless() {
    SignalSound sound;
    // Stop before anything has played, and twice in a row after playing, must leave the object
    // usable and silent.
    sound.Stop();
    QVERIFY(!sound.isPlaying());
    sound.PlaySignal(QString(), SND_ASYNC);
    sound.Stop();
    sound.Stop();
    QVERIFY(!sound.isPlaying());
}

QTEST_GUILESS_MAIN(TestSound)
#include "tst_sound.moc"
