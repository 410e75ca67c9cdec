/*
 * Builds a mono 16-bit PCM WAV of a sine tone in memory and plays it by piping it into paplay or
 * aplay. The player is looked up once per TonePlayer and remembered, with an empty path meaning
 * there is none. Each Play starts its own process, which deletes itself when it finishes or fails
 * to run.
 */
#include "ui/tone_player.h"

#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tarvex {

namespace {

// Writes the low `bytes` bytes of value, least significant first, as the WAV header fields need.
void PutLittleEndian(QByteArray& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// paplay and aplay both read a WAV from standard input.
QStringList PlayerArguments(const QString& player) {
    // aplay needs -q and "-" to read quietly from standard input; the paplay test is needed
    // because "paplay" also ends in "aplay".
    if (player.endsWith(QStringLiteral("aplay")) && !player.endsWith(QStringLiteral("paplay")))
        return {QStringLiteral("-q"), QStringLiteral("-")};
    return {};
}

} // namespace

QByteArray SineWave(int hertz, int milliseconds, int sampleRate) {
    // At 44100 Hz, 200 ms gives 8820 samples and 17640 data bytes; a negative duration gives no
    // samples.
    const int samples = std::max(0, sampleRate * milliseconds / 1000);
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples) * 2;
    QByteArray wav;
    wav.reserve(static_cast<qsizetype>(44 + dataBytes));
    wav.append("RIFF");
    // The RIFF size counts everything after this field: the 36 remaining header bytes plus the
    // samples.
    PutLittleEndian(wav, 36 + dataBytes, 4);
    wav.append("WAVEfmt ");
    PutLittleEndian(wav, 16, 4);                                         // format chunk size
    PutLittleEndian(wav, 1, 2);                                          // PCM
    PutLittleEndian(wav, 1, 2);                                          // mono
    PutLittleEndian(wav, static_cast<std::uint32_t>(sampleRate), 4);     // samples per second
    PutLittleEndian(wav, static_cast<std::uint32_t>(sampleRate) * 2, 4); // bytes per second
    PutLittleEndian(wav, 2, 2);                                          // bytes per frame
    PutLittleEndian(wav, 16, 2);                                         // bits per sample
    wav.append("data");
    PutLittleEndian(wav, dataBytes, 4);
    for (int i = 0; i < samples; ++i) {
        // An amplitude of 12000 stays below the 16-bit limit of 32767; casting through int16 keeps
        // negative samples in two's complement.
        const double value = 12000 * std::sin(2 * std::numbers::pi * hertz * i / sampleRate);
        PutLittleEndian(wav, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)), 2);
    }
    return wav;
}

void TonePlayer::Play(int hertz, int milliseconds) {
    if (!looked_) {
        looked_ = true;
        for (const char* name : {"paplay", "aplay"}) {
            player_ = QStandardPaths::findExecutable(QString::fromLatin1(name));
            if (!player_.isEmpty())
                break;
        }
    }
    if (player_.isEmpty())
        return;
    // Owned by this object until it ends; what the player says (no sound
    // server, no device) is not the user's business.
    auto* process = new QProcess(this);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
    process->start(player_, PlayerArguments(player_));
    process->write(SineWave(hertz, milliseconds));
    process->closeWriteChannel();
}

} // namespace tarvex
