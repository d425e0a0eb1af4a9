// The printer's paper as text or as a PDF drawn with cairo.
#include "tools/paper_file.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cerrno>
#include <cstring>

#include "io/paper.h"

namespace {

// Turns printed lines into a stream of plain text or a PDF. A caller builds a PaperWriter, passes
// it lines in order through Add, then calls Finish, which ends the last page and reports the first
// failure. In PDF form cairo draws each line and sends its bytes back through Pdf::Write to the
// same FILE, so both formats share one sticky error number. Pages are begun lazily, by the line
// that needs one.
constexpr double kPoints = 72.0;   // points to the inch
constexpr double kPageWidth = fanfold::kPageWidthInches * kPoints;
constexpr double kPageHeight = fanfold::kPageHeightInches * kPoints;
// 72 / 6 = 12 points a line, so 66 lines fill the 792-point page exactly.
constexpr double kLineHeight = kPoints / fanfold::kLinesPerInch;
constexpr double kPitch = kPoints / fanfold::kCharactersPerInch;

bool EndsWithPdf(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  // Folds ASCII letters only, independent of the locale: 'P' becomes 'p', other bytes stay as they
  // are.
  for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return end == ".pdf";
}

}  // namespace

PaperFormat PaperFormatOf(const std::string& path) {
  return EndsWithPdf(path) ? PaperFormat::kPdf : PaperFormat::kText;
}

// Cairo's side of the writer, made only for PDF output. `error` and `file` are borrowed from the
// PaperWriter, which can't be copied, so the pointers stay good.
struct PaperWriter::Pdf {
  cairo_surface_t* surface = nullptr;
  cairo_surface_t* sheet = nullptr;   // the blank sheet, recorded once
  cairo_t* cr = nullptr;
  int lineOnPage = -1;   // -1: no page begun
  int* error = nullptr;
  FILE* file = nullptr;

  // Destroying a surface that was not finished makes cairo write its remaining output, so the FILE
  // must still be open when the writer goes.
  ~Pdf() {
    if (cr) cairo_destroy(cr);
    if (sheet) cairo_surface_destroy(sheet);
    if (surface) cairo_surface_destroy(surface);
  }

  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* pdf = static_cast<Pdf*>(closure);
    // After the first failure nothing more is written, and the first reason is kept.
    if (*pdf->error != 0) return CAIRO_STATUS_WRITE_ERROR;
    // A short write need not set errno; clearing it first keeps a stale value from being reported,
    // and EIO stands in when none was set.
    errno = 0;
    if (length != 0 && std::fwrite(data, 1, length, pdf->file) != length) {
      *pdf->error = errno != 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }
};

PaperWriter::PaperWriter(FILE* file, PaperFormat format) : file_(file), format_(format) {
  // Text needs no cairo: `pdf_` stays null, which Finish tests.
  if (format_ != PaperFormat::kPdf) return;
  pdf_ = std::make_unique<Pdf>();
  pdf_->error = &error_;
  pdf_->file = file_;
  pdf_->surface = cairo_pdf_surface_create_for_stream(&Pdf::Write, pdf_.get(), kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(pdf_->surface, CAIRO_PDF_METADATA_TITLE, "IBM 716 printer paper");
  cairo_pdf_surface_set_metadata(pdf_->surface, CAIRO_PDF_METADATA_CREATOR, "Dravik");
  pdf_->cr = cairo_create(pdf_->surface);
  cairo_select_font_face(pdf_->cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // The face's size that gives the 716's pitch: ten characters to the inch.
  cairo_set_font_size(pdf_->cr, 12);
  cairo_text_extents_t extents;
  cairo_text_extents(pdf_->cr, "0", &extents);
  // Scales by the measured advance: if "0" were 8 points wide at size 12, the size would be 12 *
  // 7.2 / 8 = 10.8. A zero advance keeps 12 rather than dividing by it.
  const double size = extents.x_advance > 0 ? 12 * kPitch / extents.x_advance : 12;
  cairo_set_font_size(pdf_->cr, size);
}

// Defined here, where Pdf is complete, because unique_ptr needs the whole type to delete it.
PaperWriter::~PaperWriter() = default;

namespace {

// The sheet: its bars, its sprocket holes, the perforations along its
// strips.
void DrawSheet(cairo_t* cr) {
  const double left = fanfold::kSprocketStripInches * kPoints;
  const double right = kPageWidth - left;
  cairo_set_source_rgb(cr, fanfold::kBarRed, fanfold::kBarGreen, fanfold::kBarBlue);
  for (int line = 0; line < fanfold::kLinesPerPage; line += 2 * fanfold::kLinesPerBar) {
    cairo_rectangle(cr, left, line * kLineHeight, right - left, fanfold::kLinesPerBar * kLineHeight);
  }
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
  cairo_set_line_width(cr, 0.5);
  const double dash[] = {2.0, 2.0};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_move_to(cr, left, 0);
  cairo_line_to(cr, left, kPageHeight);
  cairo_move_to(cr, right, 0);
  cairo_line_to(cr, right, kPageHeight);
  cairo_stroke(cr);
  // Back to solid lines, or the hole outlines would be dashed too.
  cairo_set_dash(cr, nullptr, 0, 0);
  const double radius = fanfold::kHoleDiameterInches * kPoints / 2;
  const double pitch = fanfold::kHolePitchInches * kPoints;
  for (double y = pitch / 2; y < kPageHeight; y += pitch) {
    for (double x : {left / 2, kPageWidth - left / 2}) {
      // Without a new sub-path cairo would join each circle to the one before it with a straight
      // line.
      cairo_new_sub_path(cr);
      cairo_arc(cr, x, y, radius, 0, 2 * 3.14159265358979);
    }
  }
  cairo_stroke(cr);
}

}  // namespace

// Every page shows the one sheet, drawn once: the PDF holds it once.
void PaperWriter::StartPage() {
  cairo_t* cr = pdf_->cr;
  // The sheet is recorded on the first page and replayed on later ones.
  if (!pdf_->sheet) {
    const cairo_rectangle_t extents{0, 0, kPageWidth, kPageHeight};
    pdf_->sheet = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    cairo_t* sheet = cairo_create(pdf_->sheet);
    DrawSheet(sheet);
    cairo_destroy(sheet);
  }
  cairo_set_source_surface(cr, pdf_->sheet, 0, 0);
  cairo_paint(cr);
  pdf_->lineOnPage = 0;
}

void PaperWriter::Add(const std::string& line72, bool beginsRun) {
  const std::string line = PaperLine(line72);
  // Counted before the error checks, so lines given after a failure still count.
  ++lines_;
  if (format_ == PaperFormat::kText) {
    if (error_ != 0) return;
    errno = 0;
    if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF) error_ = errno != 0 ? errno : EIO;
    return;
  }
  if (error_ != 0) return;
  // The previous line may have closed its page, or this is the first line; either way a page
  // begins now.
  if (pdf_->lineOnPage < 0) StartPage();
  cairo_t* cr = pdf_->cr;
  const double top = pdf_->lineOnPage * kLineHeight;
  if (beginsRun) {
    // A small triangle in the margin, pointing at the run's first line.
    const double x = fanfold::kSprocketStripInches * kPoints + 10;
    cairo_set_source_rgb(cr, 0.70, 0.10, 0.10);
    cairo_move_to(cr, x, top + 2);
    cairo_line_to(cr, x + 8, top + kLineHeight / 2);
    cairo_line_to(cr, x, top + kLineHeight - 2);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  if (!line.empty()) {
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.08);
    // Text hangs from a baseline, here 0.78 * 12 = 9.36 points below the line's top.
    cairo_move_to(cr, fanfold::kTextLeftInches * kPoints, top + kLineHeight * 0.78);
    cairo_show_text(cr, line.c_str());
  }
  // The 66th line ends the page but begins no other, so a paper of exactly 66 lines gets no blank
  // second page.
  if (++pdf_->lineOnPage == fanfold::kLinesPerPage) {
    cairo_show_page(cr);
    pdf_->lineOnPage = -1;
  }
}

std::string PaperWriter::Finish() {
  if (!finished_) {
    finished_ = true;
    if (pdf_) {
      // Only a paper without lines gets a blank page here; after 66 lines `lineOnPage` is also -1,
      // but `lines_` is not 0.
      if (pdf_->lineOnPage < 0 && lines_ == 0) StartPage();
      if (pdf_->lineOnPage >= 0) cairo_show_page(pdf_->cr);
      // Cairo may hold output back until the surface is finished, so its status is read only after
      // this, and the stream is flushed last.
      cairo_surface_finish(pdf_->surface);
      const cairo_status_t status = cairo_surface_status(pdf_->surface);
      // When the stream itself failed, `error_` holds the more exact reason and is reported
      // instead.
      if (status != CAIRO_STATUS_SUCCESS && error_ == 0) {
        return std::string("can't draw the paper: ") + cairo_status_to_string(status);
      }
    }
    errno = 0;
    // Buffered bytes may meet a full disk only now, so the flush can be the first call to fail.
    if (std::fflush(file_) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  }
  return error_ == 0 ? "" : std::strerror(error_);
}

std::string WritePaper(const PrinterPaper& paper, FILE* file, PaperFormat format) {
  PaperWriter writer(file, format);
  for (size_t i = 0; i < paper.Lines(); ++i) writer.Add(paper.Line(i), paper.BeginsRun(i));
  return writer.Finish();
}
