// Sine tones through the default audio output; silently nothing without one.
#pragma once

#include <QObject>

namespace tarvex {

class TonePlayer : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // Starts the tone and returns; it plays on while the event loop runs.
    void Play(int hertz, int milliseconds);
};

} // namespace tarvex
