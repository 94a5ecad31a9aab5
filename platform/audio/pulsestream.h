#pragma once
// One playback stream on the sound server (PulseAudio's protocol, which PipeWire serves too):
// fed from a RenderSource on the library's own thread, its queue dropped at a pause, stop or
// seek, its heard position told by the server. The backend (pulsebackend.h) opens it.
#include <memory>

#include "audiobackend.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_sample_spec;

namespace vant::audio {

// Ends at once the streams of `loop` that were closed and still play out or linger (a stream
// stays connected a little after its close); the loop has stopped.
void EndGoingStreams(pa_threaded_mainloop* loop);

// The server's sample spec for a source's format; false where the server has none for it.
bool PulseSampleSpec(const WaveFormatEx& format, pa_sample_spec* spec);

// Opens a stream on `context` to `sink` (null: the server's default output) that plays what
// `source` renders, keeping about `queue_ms` of it in the server. `whole_periods`: the server
// plays whole periods of its graph and moves a dry stream's read place on (PipeWire's pulse
// server). Waits for nothing: a stream
// the server refuses later is lost (RenderSource::Lost). Null, with `*error` set, where the
// library refused at once. The loop's lock is held by the caller.
std::unique_ptr<BackendStream> OpenPulseStream(pa_threaded_mainloop* loop, pa_context* context,
                                               const char* sink, const WaveFormatEx& format,
                                               RenderSource* source, int queue_ms,
                                               bool whole_periods, MMRESULT* error);

}  // namespace vant::audio
