#pragma once
// The silence a stream on the sound server writes among the source's sound, kept apart from
// the source's count (pulsestream.cpp).
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>

namespace vant::audio {

// What the server holds of a stream besides the source's sound, and how the server's index
// stands against our count of the source's bytes handed over: the runs of silence this stream
// wrote among its sound (a tail after sound that ran short, a pad before sound that follows
// one), which the listener hears but the source never rendered (loop locked).
struct SilenceLedger {
  // Silence written after the last sound (see kTailMs), not yet counted as heard before what
  // follows: the next sound goes over it, or after it once it is kept.
  int64_t tail = 0;
  bool tail_due = false;      // sound was written since the last tail
  bool pad_due = false;       // sound was written since the last pad
  bool silence_last = false;  // kept silence is the last thing written: a tail, or a pad
  timeval kept_at{};          // when silence was last kept
  // The server's index of our count's byte 0; not known after sound was placed where the
  // server reads, until its next answer tells where that put it (Learn).
  int64_t base = 0;
  bool known = true;
  // The last run of silence kept: where it began in the server's index, and its length.
  int64_t run_at = 0;
  int64_t run_len = 0;

  int64_t Server(int64_t ours) const { return ours + base; }
  // A byte of the server's index in our count, whole frames of `block` bytes. The last run of
  // silence kept is not in our count: a byte before it stands where the base before the run
  // says, and one in it where the run began.
  int64_t Ours(int64_t server_index, int block) const {
    const int64_t bytes = server_index < run_at + run_len
                              ? std::min(server_index, run_at) - (base - run_len)
                              : server_index - base;
    return bytes - bytes % block;
  }
  bool InRun(int64_t server_index) const {
    return server_index >= run_at && server_index < run_at + run_len;
  }
  // `bytes` of silence written after our `written` bytes are heard before sound written later:
  // from there on the server's index is our count plus the silence. Runs in a row make one.
  // Where the base is not known yet it is learnt with the silence in it.
  void Keep(int64_t written, int64_t bytes) {
    if (!known || bytes == 0) return;
    const int64_t at = Server(written);
    if (at != run_at + run_len) {
      run_at = at;
      run_len = 0;
    }
    base += bytes;
    run_len += bytes;
  }
  // Silence was kept last, now.
  void Kept() {
    pa_gettimeofday(&kept_at);
    silence_last = true;
  }
  // Sound was written, and `tail_bytes` of silence after it in the same write.
  void Wrote(int64_t tail_bytes, bool pads) {
    silence_last = false;
    tail = tail_bytes;
    tail_due = tail_bytes == 0;
    pad_due = pads;
  }
  // A discard: what follows the last sound is the next write's to decide.
  void Discarded() {
    tail = 0;
    tail_due = pad_due = silence_last = false;
  }
  // The server's write index after our `written` bytes and the tail.
  void Learn(int64_t write_index, int64_t written) {
    base = write_index - written - tail;
    known = true;
    run_at = run_len = 0;
  }
};

}  // namespace vant::audio
