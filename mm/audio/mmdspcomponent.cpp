/*
 * Links chain components into pull chains and carries formats, buffer sizes and transport notes
 * along them. Each link is held on both sides, as input_ or output_ with a port name, and is set
 * through SetInput or SetOutput. These first broadcast a deconnect to every living component so a
 * partner's old link is dropped, after CanConnectInput or CanConnectOutput has let the whole chain
 * accept the newcomer. A wave format travels downstream through SetPWaveFormat, each component
 * keeping its own copy, except while loading, reading or destroying. Audio is pulled by BufferLoad
 * from the Input and pushed on by BufferReady, and sound devices relay open, close, start, pause,
 * restart, stop, reset and loop notes to the stages they drive through Walk.
 */
#include "mmdspcomponent.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "mmwavefmt.h"

using vant::TComponent;
using vant::TOperation;

namespace {

// Every living chain component, for the deconnect broadcast. Made with the first component and
// freed with the last; touched only from the GUI thread (construction, destruction, linking).
std::vector<TMMDSPComponent*>* g_dsp_list = nullptr;

// Port names are short strings of the original design.
std::string PortName(const std::string& name) { return name.substr(0, 20); }

// The value of C's link property `name`, when its class publishes one.
bool LinkProperty(TMMDSPComponent* c, const std::string& name, TMMDSPComponent** value) {
  // Only the names Input and Output are known, and only when the class publishes that link;
  // anything else answers false, so a deconnect naming it drops nothing.
  if (name == "Input" && c->PublishesInput()) {
    *value = c->GetInput();
    return true;
  }
  if (name == "Output" && c->PublishesOutput()) {
    *value = c->GetOutput();
    return true;
  }
  return false;
}

// Walk treats each sound component as the end of the part of a chain it drives.
bool IsDevice(TMMDSPComponent* c) { return dynamic_cast<TMMCustomSoundComponent*>(c) != nullptr; }

// Backs the device methods a derived device must override; calling one that is not overridden
// throws.
[[noreturn]] void Abstract() { throw EAbstractError("Abstract Error"); }

}  // namespace

TMMDSPComponent::TMMDSPComponent(TComponent* owner) : TMMCustomDSPComponent(owner) {
  // The list is made lazily by the first component constructed.
  if (!g_dsp_list) g_dsp_list = new std::vector<TMMDSPComponent*>;
  g_dsp_list->push_back(this);
}

TMMDSPComponent::~TMMDSPComponent() {
  // Destroying comes first so that Quiet holds and the unlinking below pushes no formats through
  // the partners.
  Destroying();
  SetInput(nullptr);
  SetOutput(nullptr);
  SetPWaveFormat(nullptr);
  format_.reset();
  auto& list = *g_dsp_list;
  // Once the last component leaves, the list is freed and the pointer cleared, so a broadcast then
  // finds no list, and the next constructor makes a new one.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (list.empty()) {
    delete g_dsp_list;
    g_dsp_list = nullptr;
  }
}

bool TMMDSPComponent::Quiet() const {
  return HasState(vant::csLoading) || HasState(vant::csReading) || HasState(vant::csDestroying);
}

// Asks every living component to drop a link ending at port `name` of c.
void GlobalDeconnectNotification(TMMDSPComponent* c, TMMPort port, const std::string& name) {
  if (!g_dsp_list) return;
  // By index: a notified component only drops a link, it never joins or leaves the list.
  for (size_t i = 0; i < g_dsp_list->size(); ++i)
    (*g_dsp_list)[i]->DeconnectNotification(c, port, name);
}

bool DSPOutConnectCheck(TMMDSPComponent* a, TComponent* b) { return a->CanConnectOutput(b); }
bool DSPInpConnectCheck(TComponent* a, TMMDSPComponent* b) { return b->CanConnectInput(a); }

// A link is dropped only when c is this side's partner, on the named port, and c's published
// property still names this. Example: before A.SetInput(B), B's old output X gets (B, poOutput,
// "Output"); X's input_ is B on port Output and B's Output is X, so X clears its input.
void TMMDSPComponent::DeconnectNotification(TMMDSPComponent* c, TMMPort port,
                                            const std::string& name) {
  TMMDSPComponent* value = nullptr;
  if (port == poInput) {
    if (c == output_ && output_port_ == name && LinkProperty(c, name, &value) && value == this) {
      SetOutputPort(nullptr, "");
    }
  } else {
    if (c == input_ && input_port_ == name && LinkProperty(c, name, &value) && value == this) {
      SetInputPort(nullptr, "");
    }
  }
}

void TMMDSPComponent::SetInput(TMMDSPComponent* value) {
  // Linking the same partner again does nothing, and a refused partner leaves the present link in
  // place.
  if (value == input_ || (value && !CanConnectInput(value))) return;
  // Any run stops before the chain changes under it.
  Stopped();
  if (input_) {
    // The old input drops its output link to this before this side lets go and loses its format.
    GlobalDeconnectNotification(this, poInput, "Input");
    SetInputPort(nullptr, "");
    ChangePWaveFormat(nullptr);
  }
  if (!value) return;
  // Whatever fed from the new input lets it go first; then both sides are linked and the input's
  // format flows down from here.
  GlobalDeconnectNotification(value, poOutput, "Output");
  SetInputPort(value, "Output");
  value->SetOutputPort(this, "Input");
  UpdateParams();
}

void TMMDSPComponent::SetOutput(TMMDSPComponent* value) {
  if (value == output_ || (value && !CanConnectOutput(value))) return;
  Stopped();
  if (output_) {
    GlobalDeconnectNotification(this, poOutput, "Output");
    // The old output loses the format this side gave it.
    output_->ChangePWaveFormat(nullptr);
    SetOutputPort(nullptr, "");
  }
  if (!value) return;
  GlobalDeconnectNotification(value, poInput, "Input");
  SetOutputPort(value, "Input");
  value->SetInputPort(this, "Output");
  UpdateParams();
}

void TMMDSPComponent::SetInputPort(TMMDSPComponent* c, const std::string& name) {
  input_ = c;
  input_port_ = PortName(name);
  // So that our link is dropped when the partner is freed without unlinking first.
  if (c) c->FreeNotification(this);
}

void TMMDSPComponent::SetOutputPort(TMMDSPComponent* c, const std::string& name) {
  output_ = c;
  output_port_ = PortName(name);
  if (c) c->FreeNotification(this);
}

bool TMMDSPComponent::CanConnectInput(TComponent* c) {
  auto* dsp = dynamic_cast<TMMDSPComponent*>(c);
  // A partner without a published Output is taken only when it sets AcceptAsInput; then every
  // component downstream must accept it too, as the check recurses along output_.
  if (c == this || !dsp || (!dsp->PublishesOutput() && !dsp->AcceptAsInput)) return false;
  return output_ ? output_->CanConnectInput(c) : true;
}

bool TMMDSPComponent::CanConnectOutput(TComponent* c) {
  auto* dsp = dynamic_cast<TMMDSPComponent*>(c);
  // Mirrors CanConnectInput, asking each component upstream along input_.
  if (c == this || !dsp || (!dsp->PublishesInput() && !dsp->AcceptAsOutput)) return false;
  return input_ ? input_->CanConnectOutput(c) : true;
}

void TMMDSPComponent::UpdateParams() {
  if (Quiet()) return;
  // With an input this side copies the input's format and passes it on; a head of chain with no
  // input pushes its own format to its output.
  if (input_) {
    ChangePWaveFormat(input_->GetPWaveFormat());
  } else if (output_) {
    output_->ChangePWaveFormat(GetPWaveFormat());
  }
}

void TMMDSPComponent::ChangePWaveFormat(const WAVEFORMATEX* format) { SetPWaveFormat(format); }

void TMMDSPComponent::SetPWaveFormat(const WAVEFORMATEX* format) {
  // A new copy is made only for a different pointer, and it stops a started run; the same pointer
  // skips the copy but still propagates, which Loaded relies on.
  if (format != format_.get()) {
    if (started_) Stopped();
    format_ = wioCopyWaveFormat(format);
  }
  if (!Quiet() && output_) output_->ChangePWaveFormat(format_.get());
}

void TMMDSPComponent::Loaded() {
  TMMCustomDSPComponent::Loaded();
  // Links made while loading receive the format now. The held copy is passed as itself, so
  // nothing is copied again; only the propagation runs.
  SetPWaveFormat(format_.get());
}

void TMMDSPComponent::Notification(TComponent* component, TOperation operation) {
  TMMCustomDSPComponent::Notification(component, operation);
  if (operation != vant::opRemove || !component) return;
  // The component is being freed and its own parts are gone by now (its class may not even
  // publish the link, so nothing dropped it before): it is let go first, so that nothing below,
  // a stop walking the chain included, reaches it. Then this side is unlinked as by SetInput or
  // SetOutput with none.
  if (component == input_) {
    SetInputPort(nullptr, "");
    Stopped();
    ChangePWaveFormat(nullptr);
  } else if (component == output_) {
    SetOutputPort(nullptr, "");
    Stopped();
  }
}

// While opened this is the size fixed by Opened, in whole blocks.
int32_t TMMDSPComponent::GetBufferSize() { return opened_ ? effective_size_ : buffer_size_; }

void TMMDSPComponent::SetBufferSize(int32_t size) {
  // A different size stops a started run; whole blocks are worked out again only by the next
  // Opened.
  if (size == buffer_size_) return;
  if (started_) Stopped();
  buffer_size_ = size;
}

void TMMDSPComponent::BufferLoad(PMMWaveHdr lpWaveHdr, bool& MoreBuffers) {
  // Runs before the input fills the buffer; OnBufferFilled runs after, and only when bytes were
  // delivered.
  if (OnBufferLoad) OnBufferLoad(this, lpWaveHdr, MoreBuffers);
  if (input_) input_->BufferLoad(lpWaveHdr, MoreBuffers);
  if (OnBufferFilled && lpWaveHdr->wh.dwBytesRecorded > 0) OnBufferFilled(this, lpWaveHdr);
}

void TMMDSPComponent::BufferReady(PMMWaveHdr lpWaveHdr) {
  // Filled buffers travel the other way, from this side down through each output.
  if (OnBufferReady) OnBufferReady(this, lpWaveHdr);
  if (output_) output_->BufferReady(lpWaveHdr);
}

void TMMDSPComponent::Opened() {
  if (opened_) return;
  const WAVEFORMATEX* f = format_.get();
  // Rounds down to whole blocks, at least one: 1,001 bytes at a 4-byte block give 1,000, and 2
  // bytes give 4.
  if (f && f->nBlockAlign > 0) {
    effective_size_ =
        std::max<int32_t>(buffer_size_ - buffer_size_ % f->nBlockAlign, f->nBlockAlign);
  } else {
    effective_size_ = buffer_size_;
  }
  opened_ = true;
  started_ = false;
  paused_ = false;
}

void TMMDSPComponent::Closed() { opened_ = false; }

void TMMDSPComponent::Started() {
  // Only an opened component starts; Opened always leaves it unstarted and unpaused.
  if (opened_ && !started_) started_ = true;
}

void TMMDSPComponent::Paused() { paused_ = true; }
void TMMDSPComponent::Restarted() { paused_ = false; }

void TMMDSPComponent::Stopped() {
  if (started_) {
    started_ = false;
    paused_ = false;
  }
}

void TMMDSPComponent::Reseting() {}
void TMMDSPComponent::Looped() {}

// The notification walk.

namespace {

// Walk passes static_cast<int>(note), so these numbers must follow Note's values; any number past
// 6 delivers Looped.
void Deliver(TMMDSPComponent* c, int note) {
  switch (note) {
    case 0:
      c->Opened();
      break;
    case 1:
      c->Closed();
      break;
    case 2:
      c->Started();
      break;
    case 3:
      c->Paused();
      break;
    case 4:
      c->Restarted();
      break;
    case 5:
      c->Stopped();
      break;
    case 6:
      c->Reseting();
      break;
    default:
      c->Looped();
      break;
  }
}

}  // namespace

void TMMCustomSoundComponent::Walk(Note note) {
  const int n = static_cast<int>(note);
  const bool ending = note == Note::Closed || note == Note::Stopped;
  // The next device downstream ends its own part of the chain first.
  if (ending) {
    // Only the first device along the outputs gets an ending note here; the walk below then leaves
    // devices out for these notes, so that device is told once.
    for (TMMDSPComponent* x = GetOutput(); x; x = x->GetOutput()) {
      if (x != this && IsDevice(x)) {
        Deliver(x, n);
        break;
      }
    }
  }
  // fed_by_device_ is cleared on each open and set only when a device is found upstream.
  if (note == Note::Opened) fed_by_device_ = false;
  TMMDSPComponent* start = this;
  // With no device upstream the walk starts at the head of the chain; with one it starts at this
  // device and leaves out the stages above it.
  for (TMMDSPComponent* x = GetInput(); x; x = x->GetInput()) {
    if (IsDevice(x)) {
      start = this;
      if (note == Note::Opened) fed_by_device_ = true;
      break;
    }
    start = x;
  }
  // On open each stage takes this device's buffer size before it is told, so the stages open with
  // the same size.
  const int32_t size = GetBufferSize();
  for (TMMDSPComponent* x = start; x; x = x->GetOutput()) {
    // This device's own flags change after the walk, in the override that called it.
    if (x == this) continue;
    // The walk ends at the first device downstream, which for a non-ending note is told as well.
    if (IsDevice(x)) {
      if (!ending) {
        if (note == Note::Opened) x->SetBufferSize(size);
        Deliver(x, n);
      }
      break;
    }
    if (note == Note::Opened) x->SetBufferSize(size);
    Deliver(x, n);
  }
}

void TMMCustomSoundComponent::Opened() {
  // Each device tells its chain first and updates its own flags after.
  Walk(Note::Opened);
  TMMDSPComponent::Opened();
}
void TMMCustomSoundComponent::Closed() {
  Walk(Note::Closed);
  TMMDSPComponent::Closed();
}
void TMMCustomSoundComponent::Started() {
  Walk(Note::Started);
  TMMDSPComponent::Started();
}
void TMMCustomSoundComponent::Paused() {
  Walk(Note::Paused);
  TMMDSPComponent::Paused();
}
void TMMCustomSoundComponent::Restarted() {
  Walk(Note::Restarted);
  TMMDSPComponent::Restarted();
}
void TMMCustomSoundComponent::Stopped() {
  Walk(Note::Stopped);
  TMMDSPComponent::Stopped();
}
void TMMCustomSoundComponent::Reseting() {
  Walk(Note::Reseting);
  TMMDSPComponent::Reseting();
}
void TMMCustomSoundComponent::Looped() {
  Walk(Note::Looped);
  TMMDSPComponent::Looped();
}

void TMMCustomSoundComponent::SetNumBuffers(int32_t) { Abstract(); }
int32_t TMMCustomSoundComponent::GetNumBuffers() { Abstract(); }
void TMMCustomSoundComponent::SetDeviceID(int32_t) { Abstract(); }
int32_t TMMCustomSoundComponent::GetDeviceID() { Abstract(); }
void TMMCustomSoundComponent::SetProductName(const std::string&) { Abstract(); }
std::string TMMCustomSoundComponent::GetProductName() { Abstract(); }
void TMMCustomSoundComponent::SetCallBackMode(int) { Abstract(); }
int TMMCustomSoundComponent::GetCallBackMode() { Abstract(); }

int64_t TMMCustomWaveOutComponent::GetPosition() { Abstract(); }
void TMMCustomWaveOutComponent::Open() { Abstract(); }
void TMMCustomWaveOutComponent::Close() { Abstract(); }
void TMMCustomWaveOutComponent::Reset() { Abstract(); }
// A device with no going-on reset of its own does a plain Reset.
void TMMCustomWaveOutComponent::ResetGoingOn() { Reset(); }
void TMMCustomWaveOutComponent::Start() { Abstract(); }
void TMMCustomWaveOutComponent::Pause() { Abstract(); }
void TMMCustomWaveOutComponent::Restart() { Abstract(); }
void TMMCustomWaveOutComponent::Stop() { Abstract(); }
