// Sine tones through the desktop's sound player (paplay of PulseAudio or
// PipeWire, else ALSA's aplay), fed a short WAV on standard input; silently
// nothing when neither is installed or no sound can be played.
#pragma once

#include <QObject>
#include <QString>

namespace tarvex {

class TonePlayer : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // Starts the tone and returns; it plays on while the event loop runs.
    void Play(int hertz, int milliseconds);

  private:
    QString player_;
    bool looked_ = false;
};

// A mono 16-bit WAV of a sine tone.
QByteArray SineWave(int hertz, int milliseconds, int sampleRate = 44100);

} // namespace tarvex
