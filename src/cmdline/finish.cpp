#include <iterator>

#include "cmdline/interpret.h"
#include "common/text.h"
#include "platform/platform.h"

namespace quivo {

namespace {

constexpr std::string_view kInfoTitles[] = {
    "よろしく",   "情報",       "みてね",     "おしらせ",   "忘れるな！", "インフォメーション",
    "ピンポーン", "☆♯♭♪",       "窓",         "わかった？", "緊急情報",   "・・・・・",
    "よみなさい", "おぼえてろ", "天のお告げ", "信じなさい", "んぴょん！",
};

constexpr std::string_view kChoiceTitles[] = {
    "どうする？",   "はよせんね",         "選びなはれ",       "★§￠♀∂",
    "よく考えてね", "究極の選択",         "思案のしどころ",   "どっちにする？",
    "さあどっち？", "どれにしよっかな",   "お・ま・か・せ",   "さっさと決めろ",
    "勝手にしろ",   "何を選んでも・・・", "神様の言うとおり", "優柔不断？",
};

}  // namespace

std::string_view RandomTitle(uint32_t buttons, int second) {
  const unsigned index = static_cast<unsigned>(second);
  if (buttons == kMbOk) return kInfoTitles[index % std::size(kInfoTitles)];
  return kChoiceTitles[index % std::size(kChoiceTitles)];
}

void FinishRequest(Request& request) {
  // A message file, once read, is the message; whatever an option left in
  // the rest of the line afterwards is not.
  if (!request.fromFile) request.message = std::string(request.remaining.View());

  std::string& message = request.message;
  if (FirstCharIs(message, '"')) message.erase(0, 1);
  if (LastCharIs(message, '"')) message.pop_back();

  if (request.randomTitle && request.titleRank < kRankRandom) {
    request.title =
        platform::BuiltInText(RandomTitle(request.buttons, platform::LocalSecondsField()));
  }

  // A box that goes away by itself must not also stay in front of everything.
  if (request.timeout >= 0) request.topmost = 0;
}

}  // namespace quivo
