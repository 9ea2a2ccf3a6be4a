/*
 * Checks what the record frame and the viewer inside it draw, cell by cell, on a scripted screen.
 * The main test writes the selection file, scripts the keys, sets the colour and fills the menu
 * texts before it calls ShowRecord. The script holds an Esc because the call returns when the
 * viewer is left. The frame is also drawn alone at the largest size, and a selection file that
 * isn't there has to end the program.
 */
#include "app/record_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "app/catalogue.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/program_ended.h"
#include "platform/script_host.h"
#include "support/screen.h"

namespace tomeloom {
namespace {

const std::string kRecord =
    "Asimov, Isaac\r\n"
    "  Foundation [19" "51]\r\n"
    "\xFF\x1C[End of record]\r\n";

TEST(ShowRecord, DrawsTheFrameTitleAndHelpLineAroundTheViewer) {
  TempFolder folder;
  folder.Write("$tmp.txt", kRecord);
  StartScripted({kKeyEsc});
  CurrentAttribute = 0x70;
  FillCatalogue();
  MenuText[5] = " Asimov, Isaac";  // 14 bytes, padded as the author menu leaves it
  // The title takes columns 8 to 45, 38 in all: 14 bytes of text and 24 blanks.
  MenuText.Pad(kCatalogueEntries, 38);
  ShowRecord(5);

  EXPECT_EQ(RowText(2, 1, 7), "╔══════");
  EXPECT_EQ(RowText(2, 8, 45), " Asimov, Isaac" + std::string(24, ' '));
  EXPECT_TRUE(SpanHasAttribute(2, 8, 45, 0x1C));
  std::string edge;
  // A loop, because the box character is three bytes in UTF-8 and the std::string constructor
  // repeats a single char.
  for (int i = 46; i <= 79; ++i) edge += "═";
  EXPECT_EQ(RowText(2, 46, 80), edge + "╗");
  EXPECT_TRUE(SpanHasAttribute(2, 1, 7, 0x1F));
  EXPECT_TRUE(SpanHasAttribute(2, 46, 80, 0x1F));
  for (int row = 3; row <= 23; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(RowText(row, 1, 1), "║");
    EXPECT_EQ(RowText(row, 80, 80), "║");
    EXPECT_EQ(CellAttributeAt(1, row), 0x1F);
    EXPECT_EQ(CellAttributeAt(80, row), 0x1F);
  }
  // Row 24: the bar between columns the frame leaves alone.
  EXPECT_EQ(CellAttributeAt(1, 24), 0x07);
  EXPECT_EQ(CellAttributeAt(80, 24), 0x07);
  EXPECT_TRUE(SpanHasAttribute(24, 2, 79, 0x70));

  std::string help = " Down/Up     PAGE Down/Up      CTRL PAGE  Down/Up    Esc-return";
  EXPECT_EQ(help.size(), 63u);
  EXPECT_EQ(RowText(25), help + std::string(80 - 63, ' '));
  EXPECT_TRUE(SpanHasAttribute(25, 1, 80, 0x70));

  // The viewer ran inside, its closing line in the escape's colour.
  EXPECT_EQ(RowText(3, 2, 14), "Asimov, Isaac");
  EXPECT_EQ(RowText(4, 2, 17), "  Foundation [19");
  EXPECT_EQ(RowText(5, 2, 16), "[End of record]");
  EXPECT_TRUE(SpanHasAttribute(5, 2, 16, 0x1C));
  EXPECT_TRUE(SpanHasAttribute(4, 2, 79, 0x1E));
  EXPECT_TRUE(folder.Exists("$tmp.txt"));
}

// tomeloom-view's frame on the largest screen: every edge reaches the last
// column and row.
TEST(DrawScreenFrame, ReachesTheEdgesOfTheLargestScreen) {
  StartScripted({});
  // Follows StartScripted because the console is started on its script host, now with 1000 columns
  // and rows.
  StartConsole(ScriptHost(), 3, 1000, 1000);
  DrawScreenFrame("name", 1000, 1000);
  std::string edge;
  for (int i = 46; i <= 999; ++i) edge += "═";
  // The name in the title's 38 columns, blanks after it.
  EXPECT_EQ(RowText(1, 1, 1000), "╔══════name" + std::string(34, ' ') + edge + "╗");
  EXPECT_TRUE(SpanHasAttribute(1, 8, 45, 0x1C));
  EXPECT_TRUE(SpanHasAttribute(1, 46, 1000, 0x1F));
  for (int row : {2, 500, 998}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(RowText(row, 1, 1) + RowText(row, 1000, 1000), "║║");
  }
  // The help line takes the last row, so the bottom edge is one above it, at 999, and the sides
  // end at 998.
  EXPECT_EQ(RowText(999, 1, 1) + RowText(999, 1000, 1000), "╚╝");
  EXPECT_EQ(RowText(1000, 1, 64), " Down/Up     PAGE Down/Up      CTRL PAGE  Down/Up    Esc-return ");
  EXPECT_EQ(CursorRow(), 1000);
}

TEST(ShowRecord, AMissingSelectionFileIsAFatalError) {
  TempFolder folder;
  StartScripted({kKeyEsc});
  CurrentAttribute = 0x70;
  FillCatalogue();
  try {
    ShowRecord(1);
    // Reached only if ShowRecord comes back; the expected way out is the exception, with exit code
    // 2, Pascal's runtime error for a file not found.
    FAIL() << "ShowRecord returned";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.exit_code, 2);
    EXPECT_EQ(ended.final_line.rfind("Runtime error 002 at ", 0), 0u) << ended.final_line;
  }
}

}  // namespace
}  // namespace tomeloom
