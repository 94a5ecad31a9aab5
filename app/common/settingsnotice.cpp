#include "settingsnotice.h"

#include <atomic>
#include <memory>
#include <utility>

#include "dispatch.h"

using namespace vant;

namespace {
constexpr const char* kMsgSettingsSetAside1 = "設定ファイルを読み込めないため、「";
constexpr const char* kMsgSettingsSetAside2 = "」として退避しました。設定は初期値に戻ります。";
constexpr const char* kMsgSettingsNotSaved1 = "設定ファイル「";
constexpr const char* kMsgSettingsNotSaved2 = "」を読み込めないため、設定は保存されません。";
constexpr const char* kMsgSettingsFolder1 = "設定フォルダ「";
constexpr const char* kMsgSettingsFolder2 = "」に書き込めないため、設定は保存されません。";
}  // namespace

std::string SettingsRefusalMessage(const SettingsStore::Refused& refused) {
  if (!refused.unwritableFolder.empty())
    return kMsgSettingsFolder1 + refused.unwritableFolder.string() + kMsgSettingsFolder2;
  if (!refused.aside.empty())
    return kMsgSettingsSetAside1 + refused.aside.string() + kMsgSettingsSetAside2;
  return kMsgSettingsNotSaved1 + refused.file.string() + kMsgSettingsNotSaved2;
}

TSettingsNotice::TSettingsNotice(std::function<void(const std::string&)> show) {
  auto told = std::make_shared<std::atomic<bool>>(false);
  SettingsStore::SetRefusalSink(
      [told, show = std::move(show)](const SettingsStore::Refused& refused) {
        if (told->exchange(true)) return;
        GetDispatcher().Post([show, text = SettingsRefusalMessage(refused)] { show(text); });
      });
  // Settings that cannot be saved are told at the start, not at a write the user may not see.
  SettingsStore(SettingsStore::DefaultFile()).TellIfNotWritable();
}

TSettingsNotice::~TSettingsNotice() { SettingsStore::SetRefusalSink(nullptr); }
