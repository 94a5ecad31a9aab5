// The audio chain: links and their refusals, format propagation, the effective buffer size,
// pull and push, and the notification walk.
#include "mmdspcomponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mmdspinterface.h"

namespace vant {
namespace {

using Log = std::vector<std::string>;

// A chain stage that writes each notification it hears into a shared log.
class Probe : public TMMDSPComponent {
 public:
  // Hands the base a null owner. With publishes false the probe publishes neither link, so another
  // component can link to it only while the probe's matching Accept flag is set, as the
  // accept-flag test shows.
  Probe(std::string name, Log* log, bool publishes = true)
      : TMMDSPComponent(nullptr), name_(std::move(name)), log_(log) {
    PublishLinks(publishes, publishes);
  }
  // Lets a test change which links are published after construction, as the freed-link test does
  // for each kind.
  void Publish(bool input, bool output) { PublishLinks(input, output); }
  // The comma operator runs Note before the base handler, so a stage's entry lands in the log
  // ahead of anything the base handler then calls; the walk tests read the order from exactly
  // this.
  void Opened() override { Note("Opened"), TMMDSPComponent::Opened(); }
  void Closed() override { Note("Closed"), TMMDSPComponent::Closed(); }
  void Started() override { Note("Started"), TMMDSPComponent::Started(); }
  void Stopped() override { Note("Stopped"), TMMDSPComponent::Stopped(); }
  void Paused() override { Note("Paused"), TMMDSPComponent::Paused(); }
  void Restarted() override { Note("Restarted"), TMMDSPComponent::Restarted(); }
  void Reseting() override { Note("Reseting"), TMMDSPComponent::Reseting(); }
  void Looped() override { Note("Looped"), TMMDSPComponent::Looped(); }
  // Logged as "Size" plus the number; the walk tests expect each stage to receive the device's
  // size this way just before its Opened entry.
  void SetBufferSize(int32_t size) override {
    Note("Size" + std::to_string(size));
    TMMDSPComponent::SetBufferSize(size);
  }

 private:
  // A null log makes this a no-op, which the tests that only check links rely on.
  void Note(const std::string& what) {
    if (log_) log_->push_back(name_ + ":" + what);
  }
  std::string name_;
  Log* log_;
};

// A device that only walks: it logs the moment it hears a notification, before its walk.
class ProbeDevice : public TMMCustomSoundComponent {
 public:
  // It does not override SetBufferSize, so a device shows no Size entry in the walk logs, only its
  // notifications.
  ProbeDevice(std::string name, Log* log)
      : TMMCustomSoundComponent(nullptr), name_(name), log_(log) {
    PublishLinks(true, true);
  }
  void Publish(bool input, bool output) { PublishLinks(input, output); }
  void Opened() override { Note("Opened"), TMMCustomSoundComponent::Opened(); }
  void Closed() override { Note("Closed"), TMMCustomSoundComponent::Closed(); }
  void Started() override { Note("Started"), TMMCustomSoundComponent::Started(); }
  void Stopped() override { Note("Stopped"), TMMCustomSoundComponent::Stopped(); }
  void Paused() override { Note("Paused"), TMMCustomSoundComponent::Paused(); }
  void Restarted() override { Note("Restarted"), TMMCustomSoundComponent::Restarted(); }
  void Reseting() override { Note("Reseting"), TMMCustomSoundComponent::Reseting(); }
  void Looped() override { Note("Looped"), TMMCustomSoundComponent::Looped(); }

 private:
  void Note(const std::string& what) {
    if (log_) log_->push_back(name_ + ":" + what);
  }
  std::string name_;
  Log* log_;
};

// Block align is channels times bits over 8, and the byte rate is rate times align: 2 channels of
// 16 bits at 44,100 Hz give 4 and 176,400. The trailing 0 is cbSize.
WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  const uint16_t align = channels * bits / 8;
  return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// Links a, b, c, ... so that each is the Input of the next.
void Chain(std::initializer_list<TMMDSPComponent*> parts) {
  // The first part gets no Input; each later part's SetInput also sets the earlier one's Output,
  // as the refused-link test checks with b.GetOutput().
  const TMMDSPComponent* previous = nullptr;
  for (TMMDSPComponent* p : parts) {
    if (previous) p->SetInput(const_cast<TMMDSPComponent*>(previous));
    previous = p;
  }
}

// With a, b and c linked, each link that would close a loop or point a component at itself is
// refused, and each refusal leaves the existing links unchanged.
TEST(DSPChain, RefusedLinksLeaveEverythingAsItWas) {
  Probe a("a", nullptr), b("b", nullptr), c("c", nullptr);
  Chain({&a, &b, &c});
  a.SetInput(&a);   // self
  a.SetInput(&b);   // b is downstream of a
  a.SetInput(&c);   // further downstream
  c.SetOutput(&a);  // a is upstream of c
  c.SetOutput(&c);
  EXPECT_EQ(a.GetInput(), nullptr);
  EXPECT_EQ(c.GetOutput(), nullptr);
  EXPECT_EQ(b.GetInput(), &a);
  EXPECT_EQ(b.GetOutput(), &c);
  // Both checks refuse c feeding a, since a already lies upstream of c; a fresh component with no
  // links is accepted.
  EXPECT_FALSE(DSPOutConnectCheck(&c, &a));
  EXPECT_FALSE(DSPInpConnectCheck(&c, &a));
  Probe x("x", nullptr);
  EXPECT_TRUE(DSPOutConnectCheck(&c, &x));
}

// The Accept flag matters only at the moment of linking: it is cleared again straight after, and
// the link stays.
TEST(DSPChain, APartnerWithoutTheLinkPropertyNeedsItsAcceptFlag) {
  Probe device("d", nullptr), tap("tap", nullptr, /*publishes=*/false);
  device.SetOutput(&tap);
  EXPECT_EQ(device.GetOutput(), nullptr);
  tap.AcceptAsOutput = true;
  device.SetOutput(&tap);
  tap.AcceptAsOutput = false;
  EXPECT_EQ(device.GetOutput(), &tap);
  EXPECT_EQ(tap.GetInput(), &device);
  EXPECT_EQ(tap.InputPortName(), "Output");
  EXPECT_EQ(device.OutputPortName(), "Input");
  // Unlinking from the device side drops the tap's link too.
  device.SetOutput(nullptr);
  EXPECT_EQ(tap.GetInput(), nullptr);
}

// c feeds d, then b takes c as its Input: c feeds one Output only, so d is unlinked without any
// call that would clear its format, while b copies c's format.
TEST(DSPChain, RelinkingAFeedingComponentDropsItsOldPartnerQuietly) {
  Probe c("c", nullptr), b("b", nullptr), d("d", nullptr);
  const WAVEFORMATEX f = Pcm(2, 44100, 16);
  c.SetPWaveFormat(&f);
  d.SetInput(&c);
  ASSERT_NE(d.GetPWaveFormat(), nullptr);
  b.SetInput(&c);
  EXPECT_EQ(c.GetOutput(), &b);
  EXPECT_EQ(d.GetInput(), nullptr);
  EXPECT_NE(d.GetPWaveFormat(), nullptr) << "d's format must not be touched";
  EXPECT_EQ(b.GetPWaveFormat()->nSamplesPerSec, 44100u);
}

// Each stage holds its own copy, neither the caller's struct nor a neighbour's; clearing the
// head's format clears it down the whole chain.
TEST(DSPChain, AFormatAtTheHeadReachesEveryLinkAsItsOwnCopy) {
  Probe a("a", nullptr), b("b", nullptr), c("c", nullptr), d("d", nullptr);
  Chain({&a, &b, &c, &d});
  const WAVEFORMATEX f = Pcm(1, 22050, 8);
  a.SetPWaveFormat(&f);
  std::vector<const WAVEFORMATEX*> copies;
  for (Probe* p : {&a, &b, &c, &d}) {
    ASSERT_NE(p->GetPWaveFormat(), nullptr);
    EXPECT_EQ(p->GetPWaveFormat()->nSamplesPerSec, 22050u);
    EXPECT_NE(p->GetPWaveFormat(), &f);
    for (auto* other : copies) EXPECT_NE(p->GetPWaveFormat(), other);
    copies.push_back(p->GetPWaveFormat());
  }
  a.SetPWaveFormat(nullptr);
  for (Probe* p : {&a, &b, &c, &d}) EXPECT_EQ(p->GetPWaveFormat(), nullptr);
  // A link made later takes the format from its new Input.
  a.SetPWaveFormat(&f);
  Probe e("e", nullptr);
  e.SetInput(&d);
  ASSERT_NE(e.GetPWaveFormat(), nullptr);
}

// While loading, links are made but no format is passed on; Loaded, called head first, passes a's
// format down so c ends up with 32,000 Hz.
TEST(DSPChain, LinksMadeWhileLoadingReceiveTheFormatOnceLoaded) {
  Probe a("a", nullptr), b("b", nullptr), c("c", nullptr);
  for (Probe* p : {&a, &b, &c}) p->SetLoading(true);
  const WAVEFORMATEX f = Pcm(2, 32000, 16);
  a.SetPWaveFormat(&f);
  Chain({&a, &b, &c});
  EXPECT_EQ(b.GetPWaveFormat(), nullptr);
  EXPECT_EQ(c.GetPWaveFormat(), nullptr);
  for (Probe* p : {&a, &b, &c}) p->Loaded();
  ASSERT_NE(c.GetPWaveFormat(), nullptr);
  EXPECT_EQ(c.GetPWaveFormat()->nSamplesPerSec, 32000u);
}

// With a 2-channel 16-bit format the block is 4 bytes: Opened rounds the size down to whole
// blocks, so 10 gives 8 and 4098 gives 4096, but never below one block, so 2 gives 4. Without a
// format 10 stays 10. Closed gives back the size asked for.
TEST(DSPChain, EffectiveBufferSizeIsWholeBlocksAndNeverBelowOne) {
  struct Case {
    int32_t size;
    bool format;
    int32_t effective;
  } cases[] = {
      {16000, true, 16000}, {10, true, 8}, {2, true, 4}, {4098, true, 4096}, {10, false, 10}};
  for (const Case& c : cases) {
    Probe p("p", nullptr);
    const WAVEFORMATEX f = Pcm(2, 48000, 16);
    if (c.format) p.SetPWaveFormat(&f);
    p.SetBufferSize(c.size);
    EXPECT_EQ(p.GetBufferSize(), c.size);
    p.Opened();
    EXPECT_EQ(p.GetBufferSize(), c.effective) << c.size;
    p.Closed();
    EXPECT_EQ(p.GetBufferSize(), c.size);
  }
}

// tail.BufferLoad runs tail's handler, then pulls through mid, which has no load handler, up to
// head. Head records 100 bytes and clears more, and the filled handlers then run downstream from
// mid to tail; head has no filled handler.
TEST(DSPChain, PullGoesUpAndPushGoesDown) {
  Probe head("head", nullptr), mid("mid", nullptr), tail("tail", nullptr);
  Chain({&head, &mid, &tail});
  std::vector<std::string> seen;
  head.OnBufferLoad = [&](TObject*, PMMWaveHdr h, bool& more) {
    seen.push_back("load head");
    h->wh.dwBytesRecorded = 100;
    more = false;
  };
  mid.OnBufferFilled = [&](TObject*, PMMWaveHdr) { seen.push_back("filled mid"); };
  tail.OnBufferLoad = [&](TObject*, PMMWaveHdr, bool&) { seen.push_back("load tail"); };
  tail.OnBufferFilled = [&](TObject*, PMMWaveHdr) { seen.push_back("filled tail"); };
  TMMWaveHdr hdr{};
  bool more = true;
  tail.BufferLoad(&hdr, more);
  EXPECT_FALSE(more);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"load tail", "load head", "filled mid", "filled tail"}));

  // Nothing filled: no OnBufferFilled.
  seen.clear();
  // Second round: head has no load handler and the header records 0 bytes, so the pull ends after
  // tail's own handler and no filled handler runs.
  head.OnBufferLoad = nullptr;
  hdr.wh.dwBytesRecorded = 0;
  tail.BufferLoad(&hdr, more);
  EXPECT_EQ(seen, (std::vector<std::string>{"load tail"}));

  seen.clear();
  for (Probe* p : {&head, &mid, &tail}) {
    // Each handler checks that the sender is its own component, so the push reaches every stage
    // under its own name.
    p->OnBufferReady = [&seen, p](TObject* s, PMMWaveHdr) {
      EXPECT_EQ(s, p);
      seen.push_back("ready");
    };
  }
  // The push starts at mid and goes downstream only, so head's handler never runs.
  mid.BufferReady(&hdr);
  EXPECT_EQ(seen.size(), 2u);  // mid and tail, not head
}

// Opened on the device logs the device first, then walks from the head of the chain (file, stage),
// then downstream (player, tap), giving each stage the device's buffer size before its Opened.
TEST(DSPChain, TheWalkTellsEachComponentOnceUpstreamFirst) {
  Log log;
  Probe file("file", &log), stage("stage", &log), player("player", &log), tap("tap", &log);
  ProbeDevice device("dev", &log);
  Chain({&file, &stage, &device, &player, &tap});
  device.SetBufferSize(1000);
  const WAVEFORMATEX f = Pcm(2, 48000, 16);
  file.SetPWaveFormat(&f);
  log.clear();
  device.Opened();
  EXPECT_EQ(log,
            (Log{"dev:Opened", "file:Size1000", "file:Opened", "stage:Size1000", "stage:Opened",
                 "player:Size1000", "player:Opened", "tap:Size1000", "tap:Opened"}));
  EXPECT_TRUE(device.IsOpened());
  EXPECT_EQ(device.GetBufferSize(), 1000);
  EXPECT_EQ(stage.GetBufferSize(), 1000);
  // No device lies upstream of dev, so it is not fed by one.
  EXPECT_FALSE(device.FedByDevice());

  log.clear();
  device.Stopped();
  EXPECT_EQ(log,
            (Log{"dev:Stopped", "file:Stopped", "stage:Stopped", "player:Stopped", "tap:Stopped"}));
}

TEST(DSPChain, TwoDevicesShareTheChainWithoutOverlap) {
  Log log;
  Probe a("a", &log), b("b", &log), c("c", &log);
  ProbeDevice d1("d1", &log), d2("d2", &log);
  Chain({&a, &d1, &b, &d2, &c});
  d1.Opened();
  // d2 has d1 upstream, so it counts as fed by a device; d1 has none.
  EXPECT_TRUE(d2.FedByDevice());
  EXPECT_FALSE(d1.FedByDevice());
  log.clear();
  d1.Started();
  // Started goes from d1 to the head a, down to b and on to d2, which carries it on to c.
  EXPECT_EQ(log, (Log{"d1:Started", "a:Started", "b:Started", "d2:Started", "c:Started"}));
  log.clear();
  d1.Stopped();
  // The downstream device ends its own part first; the upstream walk does not call it again.
  EXPECT_EQ(log, (Log{"d1:Stopped", "d2:Stopped", "c:Stopped", "a:Stopped", "b:Stopped"}));
}

// Every notification walks the same way: upstream first, then down to the next device, which
// carries it on; a closing device lets the device downstream end its part first.
TEST(DSPChain, EachNotificationWalksTheChainInItsOrder) {
  // Each case names the notification, the handler to call on d1 through a member pointer, and
  // whether it ends playback, which picks the order expected below.
  struct Case {
    const char* note;
    void (TMMDSPComponent::*walk)();
    bool ending;
  } cases[] = {{"Paused", &TMMDSPComponent::Paused, false},
               {"Restarted", &TMMDSPComponent::Restarted, false},
               {"Reseting", &TMMDSPComponent::Reseting, false},
               {"Looped", &TMMDSPComponent::Looped, false},
               {"Closed", &TMMDSPComponent::Closed, true}};
  for (const Case& c : cases) {
    Log log;
    Probe a("a", &log), b("b", &log), tail("c", &log);
    ProbeDevice d1("d1", &log), d2("d2", &log);
    Chain({&a, &d1, &b, &d2, &tail});
    d1.Opened();
    d1.Started();
    log.clear();
    (d1.*c.walk)();
    const std::string n = c.note;
    // An ending notification reaches d2 and its downstream part before the stages upstream of d1;
    // the others go upstream first, then down through d2.
    const Log expected = c.ending ? Log{"d1:" + n, "d2:" + n, "c:" + n, "a:" + n, "b:" + n}
                                  : Log{"d1:" + n, "a:" + n, "b:" + n, "d2:" + n, "c:" + n};
    EXPECT_EQ(log, expected) << n;
  }
}

// A lone device has no chain to walk, so each notification runs only its own handler, and the base
// still records the started state.
TEST(DSPChain, AWalkWithoutAChainRunsOnlyTheBaseHandler) {
  Log log;
  ProbeDevice d("d", &log);
  d.Opened();
  d.Started();
  EXPECT_EQ(log, (Log{"d:Opened", "d:Started"}));
  EXPECT_TRUE(d.IsStarted());
}

// The interface raises an event only when its state changes: Started before any Opened raises
// nothing, and a repeated call raises nothing again.
TEST(DSPChain, InterfaceEventsFireOncePerStateChange) {
  TMMDSPInterface i(nullptr);
  std::vector<std::string> seen;
  i.OnOpen = [&](TObject*) { seen.push_back("open"); };
  i.OnStart = [&](TObject*) { seen.push_back("start"); };
  i.OnStop = [&](TObject*) { seen.push_back("stop"); };
  i.OnClose = [&](TObject*) { seen.push_back("close"); };
  i.Started();  // not opened: nothing
  i.Opened();
  i.Opened();
  i.Started();
  i.Started();
  i.Stopped();
  i.Stopped();
  i.Closed();
  i.Closed();
  EXPECT_EQ(seen, (std::vector<std::string>{"open", "start", "stop", "close"}));
}

// Destroying b clears a's Output and c's Input, so neither holds a pointer to the freed stage.
TEST(DSPChain, FreeingALinkLeavesNoDanglingPartner) {
  Probe a("a", nullptr), c("c", nullptr);
  auto b = std::make_unique<Probe>("b", nullptr);
  Chain({&a, b.get(), &c});
  b.reset();
  EXPECT_EQ(a.GetOutput(), nullptr);
  EXPECT_EQ(c.GetInput(), nullptr);
}

// A component freed is told to its partners by the framework only once its own parts are gone:
// they must let it go without calling it, whether its class publishes the link they hold or not
// (a partner without the property is not told of an unlink, and still holds it), and whether
// they are plain stages or devices that were running (a stop walks the chain).
TEST(DSPChain, AFreedLinkIsLetGoWithoutBeingCalled) {
  // input and output say which links the kind publishes; device builds a ProbeDevice instead of a
  // Probe.
  struct Kind {
    const char* name;
    bool input, output, device;
  };
  const Kind kinds[] = {{"plain", false, false, false},      {"input only", true, false, false},
                        {"output only", false, true, false}, {"both", true, true, false},
                        {"bare device", false, false, true}, {"device", true, true, true}};
  const WAVEFORMATEX f = Pcm(2, 44100, 16);
  auto make = [](const Kind& k) -> std::unique_ptr<TMMDSPComponent> {
    if (k.device) {
      auto d = std::make_unique<ProbeDevice>(k.name, nullptr);
      d->Publish(k.input, k.output);
      return d;
    }
    auto p = std::make_unique<Probe>(k.name, nullptr);
    p->Publish(k.input, k.output);
    return p;
  };
  // Every pair of kinds is tried, freeing either end, with and without an unlink first: 6 by 6 by
  // 2 by 2, so 144 runs.
  for (const Kind& up_kind : kinds) {
    for (const Kind& down_kind : kinds) {
      for (const bool free_up : {false, true}) {
        for (const bool unlink_first : {false, true}) {
          SCOPED_TRACE(std::string(up_kind.name) + " -> " + down_kind.name +
                       (free_up ? ", upstream freed" : ", downstream freed") +
                       (unlink_first ? ", unlinked first" : ""));
          std::unique_ptr<TMMDSPComponent> up = make(up_kind), down = make(down_kind);
          up->SetPWaveFormat(&f);
          // Set only for the link, so kinds that publish nothing can still be linked; clearing it
          // straight after shows the held link no longer depends on it.
          up->AcceptAsInput = true;
          down->SetInput(up.get());
          up->AcceptAsInput = false;
          ASSERT_EQ(down->GetInput(), up.get());
          ASSERT_EQ(up->GetOutput(), down.get());
          // Both ends are opened and started, so freeing a device happens while the chain is
          // running.
          for (TMMDSPComponent* c : {up.get(), down.get()}) {
            c->Opened();
            c->Started();
          }
          // Covers a free that follows an unlink as well as one that cuts a live link.
          if (unlink_first) down->SetInput(nullptr);
          (free_up ? up : down).reset();
          TMMDSPComponent* survivor = free_up ? down.get() : up.get();
          EXPECT_EQ(survivor->GetInput(), nullptr);
          EXPECT_EQ(survivor->GetOutput(), nullptr);
          if (free_up) {
            EXPECT_EQ(survivor->GetPWaveFormat(), nullptr) << "its source is gone";
          }
          // The survivor links and passes formats on as before.
          Probe fresh("fresh", nullptr);
          // Both Accept flags are set so the fresh probe links to the survivor whatever its kind
          // publishes.
          survivor->AcceptAsInput = survivor->AcceptAsOutput = true;
          if (free_up) {
            fresh.SetPWaveFormat(&f);
            fresh.SetOutput(survivor);
            EXPECT_EQ(survivor->GetInput(), &fresh);
            ASSERT_NE(survivor->GetPWaveFormat(), nullptr);
          } else {
            fresh.SetInput(survivor);
            EXPECT_EQ(survivor->GetOutput(), &fresh);
            ASSERT_NE(fresh.GetPWaveFormat(), nullptr);
          }
        }
      }
    }
  }
}

// The base wave-out device class leaves these operations abstract: starting, reading the position
// and setting the buffer count each raise EAbstractError.
TEST(DSPChain, AbstractDeviceOperationsRaise) {
  TMMCustomWaveOutComponent d(nullptr);
  EXPECT_THROW(d.Start(), EAbstractError);
  EXPECT_THROW(d.GetPosition(), EAbstractError);
  EXPECT_THROW(d.SetNumBuffers(4), EAbstractError);
}

}  // namespace
}  // namespace vant
