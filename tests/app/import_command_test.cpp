// The import_files command over a scripted open-file dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "capture/image_decode.h"
#include "capture/image_jpeg.h"
#include "capture/command_fixture.h"
#include "platform/dialogs.h"

namespace kavelo {
namespace {

using json = nlohmann::json;
using testing::filled;
using testing::png_bytes;

// Answers the open-file dialog with the paths a test sets.
class ScriptedDialogs : public platform::Dialogs {
 public:
  // open_files hands this list back unchanged, so the default empty list acts as a cancelled
  // dialog, which the cancelling test relies on by never setting it.
  std::vector<std::filesystem::path> answer;
  std::vector<platform::FileFilter> seen_filters;
  // Starts as a non-empty marker so the check for an empty title can only pass if open_files
  // really ran and received "".
  std::string seen_title = "unset";

  std::vector<std::filesystem::path> open_files(const std::string& title,
                                                const std::vector<platform::FileFilter>& filters) override {
    seen_title = title;
    seen_filters = filters;
    return answer;
  }
  // The import command is expected to use only open_files, so saving always reports nothing
  // picked.
  std::optional<std::filesystem::path> save_file(const std::string&, const std::string&,
                                                 const std::vector<platform::FileFilter>&) override {
    return std::nullopt;
  }
};

class ImportTest : public testing::CommandFixture {
 protected:
  // Every test starts with the command seeing the scripted dialog; NoDialogIsTheOnlyError sets the
  // pointer back to null to reach the error path.
  ImportTest() { state_.platform.dialogs = &dialogs_; }

  // Writes the bytes under the temporary folder and returns that absolute path; the unnamed
  // ofstream is destroyed at the end of the statement, so the file is flushed and closed before a
  // dialog answer names it.
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = tmp_.path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  // A w by h three-channel JPEG of one colour at quality 90; .value() makes a failed encode throw
  // inside the test instead of writing an empty file.
  std::vector<std::uint8_t> jpeg(std::uint32_t w, std::uint32_t h) { return encode_jpeg(filled(w, h, {9, 99, 199}, 3), 90).value(); }

  ScriptedDialogs dialogs_;
};

TEST_F(ImportTest, ImportsAtMostFiveInPickOrderKeepingTheirProportions) {
  state_.settings.aspect = "1:1";
  // Only big.PNG and plan.v2.jpg are expected back: the PNG name holding JPEG bytes, the relative
  // path and the extensionless file are skipped, and sixth and seventh fall past the first five
  // picks. seventh.jpg is a valid JPEG, so the limit counts picks, not accepted files.
  dialogs_.answer = {
      write("big.PNG", png_bytes(filled(6000, 4000, {10, 20, 30}, 3))),
      write("jpeg-inside.png", jpeg(64, 64)),                 // content does not match the name
      write("plan.v2.jpg", jpeg(3072, 100)),
      "relative/photo.jpg",                                   // not a local absolute path
      write(".hidden", jpeg(64, 64)),                         // no image extension
      write("sixth.webp", jpeg(64, 64)),                      // beyond the first five
      write("seventh.jpg", jpeg(64, 64)),
  };
  auto r = call("import_files", json::object());
  ASSERT_TRUE(r) << r.error_text();
  const json reply = json::parse(*r);
  ASSERT_EQ(reply.size(), 2u);
  // The document name is the stem, so the upper-case .PNG extension is accepted and only it is
  // dropped.
  EXPECT_EQ(reply[0]["document"], "big");
  EXPECT_EQ(reply[0]["width"], 3072);
  // 6000 by 4000 is scaled to a long edge of 3072, giving 3072 * 4000 / 6000 = 2048, so the
  // picture keeps its 3:2 shape despite the 1:1 aspect setting.
  EXPECT_EQ(reply[0]["height"], 2048);
  // Only the last extension is removed from plan.v2.jpg.
  EXPECT_EQ(reply[1]["document"], "plan.v2");
  EXPECT_EQ(reply[1]["width"], 3072);
  // A 3072 by 100 picture already has the 3072 long edge and is stored at its own size.
  EXPECT_EQ(reply[1]["height"], 100);
  for (const auto& s : reply) {
    EXPECT_EQ(s["app"], "upload");
    EXPECT_EQ(s["appLabel"], "Upload");
    EXPECT_EQ(s["method"], "upload");
    EXPECT_EQ(s["aspect"], "1:1");
    EXPECT_TRUE(s["windowImage"].is_null());
    // Rereading the stored file proves that the copy on disk was scaled, not just the reported
    // size.
    auto stored = read_image_file(s["path"].get<std::string>());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->width, s["width"]);
  }
  // Newest first in the list: the picks go to the front in pick order.
  std::lock_guard lock(state_.sources_mutex);
  // Both imports were added to the shared list, and the first pick is at the front.
  ASSERT_EQ(state_.sources.size(), 2u);
  EXPECT_EQ(state_.sources[0].document, "big");
  // One announcement covers the whole batch, not one per file.
  EXPECT_EQ(app_.event_names(), std::vector<std::string>{"sources-changed"});
  EXPECT_EQ(dialogs_.seen_title, "");
  ASSERT_EQ(dialogs_.seen_filters.size(), 1u);
  EXPECT_EQ(dialogs_.seen_filters[0].name, "Images");
  EXPECT_EQ(dialogs_.seen_filters[0].extensions, (std::vector<std::string>{"jpg", "jpeg", "png", "webp"}));
}

TEST_F(ImportTest, CancellingRepliesAnEmptyListAndStillAnnouncesTheList) {
  auto r = call("import_files", json::object());
  ASSERT_TRUE(r);
  // Cancelling is no error: the reply is an empty JSON array, and the list is still announced once
  // with its current, empty, content.
  EXPECT_EQ(*r, "[]");
  EXPECT_EQ(app_.events().size(), 1u);
  EXPECT_EQ(app_.events()[0].payload, "[]");
}

TEST_F(ImportTest, NoDialogIsTheOnlyError) {
  state_.platform.dialogs = nullptr;
  // With no dialog service, the command returns a failed result instead of a reply.
  EXPECT_FALSE(call("import_files", json::object()));
}

}  // namespace
}  // namespace kavelo
