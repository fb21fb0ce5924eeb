// Pictures of the graph: the 800 x 533 bitmap export, the ".emf" file read
// back by an independent reader (LibreOffice, when installed) with the curves
// where the bitmap has them, the monochrome variant, the clipboard, and an
// offscreen screenshot of the graph control.
#include "GraphTestSupport.h"

#include "views/EmfWriter.h"
#include "views/TDataGraph.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

using namespace kv;
using namespace graphtest;

namespace {

class GraphPicture : public testing::Test {
protected:
  void SetUp() override {
    data = std::make_unique<TapeSheet>(dir.path());
    graph.setDataSheet(&data->sheet);
    graph.setMode(gmAvgMinMax);
  }

  /// The blue temperature curve and the red humidity curve.
  QColor tempColor() const { return graph.penColor(0); }
  QColor humColor() const { return graph.penColor(1); }

  kvtest::ScopedTimeZone zone{"UTC"};
  FormatScope format;
  kvtest::TempDir dir;
  std::unique_ptr<TapeSheet> data;
  TDataGraph graph;
};

std::uint32_t u32At(const QByteArray &bytes, qsizetype offset) {
  return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.constData() + offset));
}

/// A flat spreadsheet document holding one picture of 15 x 10 cm.
QByteArray fodsWithPicture(const QByteArray &picture) {
  return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="S"><table:shapes>
<draw:frame svg:x="0cm" svg:y="0cm" svg:width="15cm" svg:height="10cm"><draw:image><office:binary-data>)") +
         picture.toBase64() + QByteArray(R"(</office:binary-data></draw:image></draw:frame>
</table:shapes><table:table-row><table:table-cell/></table:table-row></table:table>
</office:spreadsheet></office:body></office:document>
)");
}

/// The stroked points of a PDF's page content with their colours, and the
/// first white filled path (the picture's page).
struct PdfPaths {
  QRectF frame;
  std::vector<std::pair<QColor, QPointF>> points;
};

PdfPaths readPdfPaths(const QByteArray &pdf) {
  PdfPaths result;
  qsizetype from = 0;
  while ((from = pdf.indexOf("stream", from)) >= 0) {
    qsizetype start = from + 6;
    if (start < pdf.size() && pdf[start] == '\r')
      ++start;
    if (start < pdf.size() && pdf[start] == '\n')
      ++start;
    const qsizetype end = pdf.indexOf("endstream", start);
    if (end < 0)
      break;
    from = end + 9;
    QByteArray compressed = pdf.mid(start, end - start);
    // qUncompress wants the expected size in front of the zlib data.
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(64u << 20, reinterpret_cast<uchar *>(sized.data()));
    const QByteArray content = qUncompress(sized + compressed);
    if (!content.contains(" RG") && !content.contains(" rg"))
      continue;
    std::vector<double> numbers;
    QColor stroke = Qt::black;
    QColor fill = Qt::black;
    bool whitePath = false;
    QRectF path;
    for (const QByteArray &token : content.simplified().split(' ')) {
      bool isNumber = false;
      const double value = token.toDouble(&isNumber);
      if (isNumber) {
        numbers.push_back(value);
        continue;
      }
      const auto last = [&](std::size_t n) { return numbers.size() >= n; };
      if (token == "RG" && last(3))
        stroke = QColor::fromRgbF(numbers[numbers.size() - 3], numbers[numbers.size() - 2], numbers.back());
      else if (token == "rg" && last(3)) {
        fill = QColor::fromRgbF(numbers[numbers.size() - 3], numbers[numbers.size() - 2], numbers.back());
        whitePath = fill == QColor(Qt::white) && result.frame.isEmpty();
        path = QRectF();
      } else if ((token == "m" || token == "l") && last(2)) {
        const QPointF p(numbers[numbers.size() - 2], numbers.back());
        result.points.emplace_back(stroke, p);
        if (whitePath)
          path = path.isNull() ? QRectF(p, QSizeF(1e-9, 1e-9)) : path.united(QRectF(p, QSizeF(1e-9, 1e-9)));
      } else if ((token == "f*" || token == "f") && whitePath && !path.isEmpty()) {
        result.frame = path;
        whitePath = false;
      }
      numbers.clear();
    }
  }
  return result;
}

} // namespace

TEST_F(GraphPicture, BitmapExportHasTheCurvesInThePlot) {
  const QImage bitmap = graph.asBitmap(800, 533, false);
  EXPECT_EQ(bitmap.size(), QSize(800, 533));
  const PixelStats temp = findPixels(bitmap, near(tempColor(), 40));
  const PixelStats hum = findPixels(bitmap, near(humColor(), 40));
  EXPECT_GT(temp.count, 500);
  EXPECT_GT(hum.count, 500);
  // Curves stay inside the plot (x 1400..13600, y 1300..8500 of the page);
  // the legend and axis marks sit above it.
  const QRect plot(74, 80, 653, 385);
  const PixelStats tempInPlot = findPixels(bitmap.copy(plot), near(tempColor(), 40));
  EXPECT_GT(tempInPlot.count, temp.count * 9 / 10);
  EXPECT_GT(tempInPlot.box.width(), 600); // across the day
  // The file formats take it as it is.
  const QString bmp = dir.file("graph.bmp");
  ASSERT_TRUE(bitmap.save(bmp, "BMP"));
  EXPECT_EQ(QImage(bmp).size(), QSize(800, 533));
}

TEST_F(GraphPicture, MonochromeIsBlack) {
  const TGraphMetafile metafile = graph.asMetafile(true);
  QImage image(1500, 1000, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    metafile.draw(painter, QRectF(0, 0, 1500, 1000));
  }
  const PixelStats coloured = findPixels(image, [](QRgb p) {
    return std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 30;
  });
  EXPECT_EQ(coloured.count, 0);
  const PixelStats black = findPixels(image.copy(140, 150, 1220, 720), near(Qt::black, 40));
  EXPECT_GT(black.count, 2000);
  const QImage mono = graph.asBitmap(800, 533, true);
  EXPECT_EQ(mono.format(), QImage::Format_Mono);
  EXPECT_EQ(mono.size(), QSize(800, 533));
  // The grid keeps its own colour and style outside pictures.
  EXPECT_EQ(graph.gridColor(), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(graph.gridLineStyle(), Qt::SolidLine);
}

TEST_F(GraphPicture, EnhancedMetafileIsReadByAnIndependentReader) {
  // Average lines only: readers draw hatches as clipped strokes, whose ends
  // lie beyond the boxes.
  graph.setMode(gmAverage);
  const QString emf = dir.file("graph.emf");
  graph.asMetafile(false).saveToFile(emf);
  const QByteArray bytes = kvtest::readFile(emf);
  ASSERT_GT(bytes.size(), 1000);
  EXPECT_EQ(u32At(bytes, 0), 1u);                                  // header record
  EXPECT_EQ(u32At(bytes, 40), 0x464D4520u);                        // " EMF"
  EXPECT_EQ(u32At(bytes, 48), static_cast<quint32>(bytes.size())); // file size
  EXPECT_EQ(u32At(bytes, bytes.size() - 20), 14u);                 // end record
  // Every record's size is a multiple of 4 and the chain ends exactly at the end.
  qsizetype offset = 0;
  std::uint32_t records = 0;
  while (offset < bytes.size()) {
    const std::uint32_t size = u32At(bytes, offset + 4);
    ASSERT_TRUE(size >= 8 && size % 4 == 0) << "record at " << offset;
    offset += size;
    ++records;
  }
  EXPECT_EQ(offset, bytes.size());
  EXPECT_EQ(records, u32At(bytes, 52));

  const QString soffice = QStandardPaths::findExecutable("soffice");
  KV_REQUIRE_READER(!soffice.isEmpty(), "LibreOffice");
  // LibreOffice reads the file as a picture in a spreadsheet (the program's
  // document kind that every installation has) and prints it to PDF; its
  // EMF reader turns the records into PDF paths that are compared with the bitmap.
  const QString wrapper = dir.file("wrap.fods");
  kvtest::writeFile(wrapper, fodsWithPicture(bytes));
  QProcess convert;
  convert.setWorkingDirectory(dir.path());
  convert.start(soffice,
                {"--headless", "--norestore", "-env:UserInstallation=file://" + dir.file("lo-profile"),
                 "--convert-to", "pdf", "--outdir", dir.file("out"), wrapper});
  ASSERT_TRUE(convert.waitForFinished(180000)) << "LibreOffice did not finish";
  const QByteArray pdf = kvtest::readFile(dir.file("out/wrap.pdf"));
  ASSERT_FALSE(pdf.isEmpty()) << convert.readAllStandardError().toStdString();
  const PdfPaths paths = readPdfPaths(pdf);
  ASSERT_FALSE(paths.frame.isEmpty()) << "no white page in the PDF";
  EXPECT_NEAR(paths.frame.width() / paths.frame.height(), 1.5, 0.01);

  const QImage bitmap = graph.asBitmap(1500, 1000, false);
  const QRect plot(140, 150, 1220, 720);
  for (const QColor &color : {tempColor(), humColor()}) {
    SCOPED_TRACE(color.name().toStdString());
    // Points of the curve's strokes inside the plot, relative to the page.
    QRectF inEmf;
    for (const auto &[strokeColor, point] : paths.points) {
      if (strokeColor != color)
        continue;
      const QPointF p((point.x() - paths.frame.left()) / paths.frame.width(),
                      (paths.frame.bottom() - point.y()) / paths.frame.height());
      if (p.x() < 0.093 || p.x() > 0.907 || p.y() < 0.15 || p.y() > 0.87)
        continue;
      inEmf = inEmf.isNull() ? QRectF(p, QSizeF(1e-9, 1e-9)) : inEmf.united(QRectF(p, QSizeF(1e-9, 1e-9)));
    }
    const PixelStats inBitmap = findPixels(bitmap.copy(plot), near(color, 40));
    ASSERT_GT(inBitmap.count, 200);
    const QRectF b(double(inBitmap.box.left() + plot.left()) / bitmap.width(),
                   double(inBitmap.box.top() + plot.top()) / bitmap.height(),
                   double(inBitmap.box.width()) / bitmap.width(),
                   double(inBitmap.box.height()) / bitmap.height());
    EXPECT_NEAR(inEmf.left(), b.left(), 0.01);
    EXPECT_NEAR(inEmf.right(), b.right(), 0.01);
    EXPECT_NEAR(inEmf.top(), b.top(), 0.01);
    EXPECT_NEAR(inEmf.bottom(), b.bottom(), 0.01);
  }
}

TEST_F(GraphPicture, ClipboardGetsAnImageAndSvg) {
  graph.copyToClipboard();
  const QMimeData *mime = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime);
  EXPECT_TRUE(mime->hasImage());
  const QByteArray svg = mime->data("image/svg+xml");
  EXPECT_TRUE(svg.contains("<svg"));
  EXPECT_GT(findPixels(qvariant_cast<QImage>(mime->imageData()), near(tempColor(), 40)).count, 500);
}

TEST_F(GraphPicture, OffscreenScreenshotOfTheGraph) {
  graph.setPaintSymbols(true);
  graph.series(0)->setShowLimits(true);
  graph.resize(1200, 800);
  graph.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&graph));
  const QImage shot = graph.grab().toImage();
  EXPECT_EQ(shot.size(), QSize(1200, 800));
  const QString path = dir.file("graph-screenshot.png");
  ASSERT_TRUE(shot.save(path));
  // A copy for looking at, when asked for.
  const QByteArray keep = qgetenv("KV_GRAPH_SCREENSHOT_DIR");
  if (!keep.isEmpty()) {
    shot.save(QDir(QString::fromLocal8Bit(keep)).filePath("graph-screenshot.png"));
    graph.asBitmap(800, 533, false).save(QDir(QString::fromLocal8Bit(keep)).filePath("graph-bitmap.png"));
    graph.asBitmap(800, 533, true).save(QDir(QString::fromLocal8Bit(keep)).filePath("graph-mono.png"));
    graph.asMetafile(false).saveToFile(QDir(QString::fromLocal8Bit(keep)).filePath("graph.emf"));
  }
  EXPECT_GT(findPixels(shot, near(tempColor(), 40)).count, 1000);
  EXPECT_GT(findPixels(shot, near(humColor(), 40)).count, 1000);
  EXPECT_GT(findPixels(shot, near(Qt::black, 30)).count, 2000); // axes and labels
}

// Level and upright lines, outlines and texts are drawn on raster images by
// shortcuts. They must set the pixels the painter sets when asked to draw
// the same lines and rectangles at the mapped points, and the texts it draws
// as texts (for an antialiased painter), on pages mapped to odd fractions.
TEST(GraphCanvas, RasterShortcutsSetThePixelsOfThePaintersOwnDrawing) {
  struct Shape {
    bool rect;
    double x1, y1, x2, y2;
    QColor color;
    double width; ///< page units
  };
  std::vector<Shape> shapes;
  const QColor grid(0xC0, 0xC0, 0xC0);
  for (int k = 0; k < 40; ++k) {
    const double x = 1400 + k * 305.3 + (k % 3) * 0.37;
    const double y = 1300 + k * 180.7 + (k % 5) * 0.41;
    shapes.push_back({false, 1400, y, 13600, y, grid, 1});
    shapes.push_back({false, x, 1300, x, 8500, grid, 1});
    shapes.push_back({false, x + 40, 8500, x + 40, 1300, grid, 1});
    shapes.push_back({false, 13600 - k * 3.0, y + 20, 1400 + k * 7.0, y + 20, grid, 1});
  }
  shapes.push_back({true, 0, 10000, 15000, 0, grid, 1});
  shapes.push_back({true, 1400, 8500, 13600, 1300, Qt::black, 1});
  shapes.push_back({true, 2000.4, 3000.7, 2700.2, 2300.9, Qt::black, 1});
  shapes.push_back({false, 5000, 5000, 5003, 5000, Qt::black, 1}); // shorter than a pixel
  // Axes and ticks: pens a few pixels wide, drawn either way.
  for (const double width : {15.0, 30.0, 45.0}) {
    for (int k = 0; k < 60; ++k) {
      const double at = 1300 + k * 117.3 + width;
      shapes.push_back({false, at, 1250, at, 1110, Qt::black, width});
      shapes.push_back({false, 1350, at, 1210, at, Qt::black, width});
      shapes.push_back({false, 13650, at, 13790, at, Qt::black, width});
      shapes.push_back({false, 1350 + k * 0.7, 1300, 1350 + k * 0.7, 8500, Qt::black, width});
    }
    shapes.push_back({false, 1400, 1250, 13600, 1250, Qt::black, width});
  }
  const auto texts = [](TGraphCanvas &canvas) {
    canvas.setTextColor(Qt::black);
    canvas.drawText(1200, 9000, QStringLiteral("\u00b0C"), THAlign::Right, TVAlign::Bottom);
    canvas.drawText(7500, 1100, QStringLiteral("12:00:00"), THAlign::Center, TVAlign::Top);
    canvas.drawText(13800, 4000.5, QStringLiteral("24.5"), THAlign::Left, TVAlign::Baseline);
    canvas.drawText(1700, 9700, QStringLiteral("Temperature (inside)"), THAlign::Left, TVAlign::Top);
    canvas.drawText(7000, 9700, QStringLiteral("Tab\tand\nbreak"), THAlign::Left, TVAlign::Top);
  };
  const auto countDiffering = [](const QImage &a, const QImage &b) {
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
  };
  const QRectF targets[] = {QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1200, 800),
                            QRectF(3.3, 7.6, 900.5, 600.25), QRectF(0, 0, 641, 427),
                            QRectF(0.5, 0.5, 333, 222)};
  for (const QRectF &target : targets) {
    SCOPED_TRACE(testing::Message() << target.width() << " x " << target.height());
    const QSize size(static_cast<int>(target.right()) + 2, static_cast<int>(target.bottom()) + 2);
    // Clipped painters get the bands through the painter.
    for (const bool clipped : {false, true}) {
      QImage canvasShapes(size, QImage::Format_RGB32);
      QImage painterShapes(size, QImage::Format_RGB32);
      canvasShapes.fill(Qt::white);
      painterShapes.fill(Qt::white);
      {
        QPainter painter(&canvasShapes);
        QPainter plain(&painterShapes);
        if (clipped) {
          painter.setClipRect(QRect(20, 30, size.width() - 70, size.height() - 45));
          plain.setClipRect(QRect(20, 30, size.width() - 70, size.height() - 45));
        }
        TGraphCanvas canvas(painter, target);
        painter.setBrush(Qt::NoBrush);
        plain.setBrush(Qt::NoBrush);
        for (const Shape &shape : shapes) {
          const QPen pen = canvas.pagePen(shape.color, shape.width);
          painter.setPen(pen);
          plain.setPen(pen);
          const QPointF a = canvas.map(shape.x1, shape.y1);
          const QPointF b = canvas.map(shape.x2, shape.y2);
          if (shape.rect) {
            canvas.drawRect(shape.x1, shape.y1, shape.x2, shape.y2);
            plain.drawRect(QRectF(a, b).normalized());
          } else {
            canvas.drawLine(shape.x1, shape.y1, shape.x2, shape.y2);
            plain.drawLine(a, b);
          }
        }
      }
      EXPECT_EQ(countDiffering(canvasShapes, painterShapes), 0) << clipped;
    }

    QImage direct(size, QImage::Format_RGB32);
    direct.fill(Qt::white);
    {
      QPainter painter(&direct);
      TGraphCanvas canvas(painter, target);
      texts(canvas);
    }
    QImage drawnAsText(size, QImage::Format_RGB32);
    drawnAsText.fill(Qt::white);
    {
      QPainter painter(&drawnAsText);
      painter.setRenderHint(QPainter::Antialiasing);
      TGraphCanvas canvas(painter, target);
      texts(canvas);
    }
    EXPECT_EQ(countDiffering(direct, drawnAsText), 0);
    QImage blank(size, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_GT(countDiffering(direct, blank), 100); // the texts are there
  }
}

TEST(EmfWriter, RecordsOfSimpleShapes) {
  kvtest::TempDir dir;
  const QString path = dir.file("shapes.emf");
  TEmfWriter emf(path, QSize(1000, 1000));
  {
    QPainter painter(&emf);
    painter.setPen(QPen(Qt::red, 10));
    painter.setBrush(QBrush(Qt::blue, Qt::BDiagPattern));
    painter.drawRect(QRectF(100, 100, 300, 200));
    painter.setClipRect(QRectF(0, 0, 500, 500));
    painter.drawLine(QPointF(0, 0), QPointF(900, 900));
    painter.setClipping(false);
    painter.setFont(QFont("Arial", 20));
    painter.drawText(QPointF(50, 800), "Hello");
  }
  emf.finish();
  const QByteArray bytes = kvtest::readFile(path);
  std::vector<std::uint32_t> types;
  for (qsizetype offset = 0; offset < bytes.size(); offset += u32At(bytes, offset + 4))
    types.push_back(u32At(bytes, offset));
  const auto has = [&](std::uint32_t type) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  EXPECT_TRUE(has(3));  // polygon (the rectangle)
  EXPECT_TRUE(has(4));  // polyline
  EXPECT_TRUE(has(30)); // clip rectangle
  EXPECT_TRUE(has(34)); // restore after clipping
  EXPECT_TRUE(has(39)); // hatched brush
  EXPECT_TRUE(has(82)); // font
  EXPECT_TRUE(has(84)); // text
  EXPECT_EQ(types.back(), 14u);
  EXPECT_THROW(
      {
        TEmfWriter bad(dir.file("missing/dir/x.emf"), QSize(10, 10));
        bad.finish();
      },
      EFCreateError);
}
