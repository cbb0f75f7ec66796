/*
 * Gives a plot that is on screen a context menu with three commands: a logarithmic concentration
 * axis, saving the image to a file, and copying it to the clipboard. The constructor records the
 * concentration axis as the plot has it, and the linear setting restores that later, so it must
 * run after the plot's axes and curves are set. The logarithmic setting scans the positive values
 * of the curves and snaps the axis ends to decades with decadeAtOrBelow. Saving renders into a
 * temporary file beside the target and renames it over the target only once written; copying
 * renders into an in-memory image.
 */
#include "app/plotwindowcommands.h"

#include "sheet/filedialog.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_renderer.h>
#include <qwt_scale_div.h>
#include <qwt_scale_engine.h>

namespace {

// The decade (power of ten) at or below a positive value, exact at powers of ten.
int decadeAtOrBelow(double value)
{
    // log10 of an exact power of ten can come out a hair off the whole number, and the two checks
    // move the floor back. For 1000, a log10 of 2.9999… floors to 2, and 10^3 <= 1000 raises it to
    // 3. The value must be positive, as its one caller ensures.
    int decade = static_cast<int>(std::floor(std::log10(value)));
    if (std::pow(10.0, decade + 1) <= value)
        ++decade;
    else if (std::pow(10.0, decade) > value)
        --decade;
    return decade;
}

const char* suffixOf(PlotWindowCommands::ImageFormat format)
{
    switch (format) {
    case PlotWindowCommands::ImageFormat::Png:
        return "png";
    case PlotWindowCommands::ImageFormat::Svg:
        return "svg";
    case PlotWindowCommands::ImageFormat::Pdf:
        return "pdf";
    }
    return "png";
}

} // namespace

PlotWindowCommands::PlotWindowCommands(QwtPlot* shownPlot)
    : QObject(shownPlot)
    , plot(shownPlot)
{
    plot->updateAxes(); // the scale set last is read from the axes only once they are updated
    const QwtScaleDiv linear = plot->axisScaleDiv(QwtPlot::yLeft);
    // Kept so that turning the logarithmic axis off restores either automatic scaling or these
    // exact bounds.
    linearAutoScale = plot->axisAutoScale(QwtPlot::yLeft);
    linearLower = linear.lowerBound();
    linearUpper = linear.upperBound();

    logAxisAction = new QAction(tr("Logarithmic concentration axis"), plot);
    logAxisAction->setObjectName(QStringLiteral("logAxisAction"));
    logAxisAction->setCheckable(true);
    logAxisAction->setChecked(false);
    logAxisAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(logAxisAction, &QAction::toggled, this, &PlotWindowCommands::setLogarithmicConcentrationAxis);

    auto* saveAction = new QAction(tr("Save Image…"), plot);
    saveAction->setObjectName(QStringLiteral("saveImageAction"));
    saveAction->setShortcut(QKeySequence::Save);
    connect(saveAction, &QAction::triggered, this, &PlotWindowCommands::onSaveImage);

    auto* copyAction = new QAction(tr("Copy Image"), plot);
    copyAction->setObjectName(QStringLiteral("copyImageAction"));
    copyAction->setShortcut(QKeySequence::Copy);
    connect(copyAction, &QAction::triggered, this, &PlotWindowCommands::onCopyImage);

    plot->addAction(logAxisAction);
    plot->addAction(saveAction);
    plot->addAction(copyAction);
    // The plot's actions become its right-click menu; their shortcuts work while the plot window
    // is active.
    plot->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void PlotWindowCommands::setLogarithmicConcentrationAxis(bool logarithmic)
{
    // This branch runs when the method is called directly with a state the action does not show.
    // Checking the action emits toggled, which re-enters with a matching state, so the axis
    // changes once and the check mark stays true.
    if (logAxisAction->isChecked() != logarithmic) {
        logAxisAction->setChecked(logarithmic); // comes back here through toggled
        return;
    }
    if (!logarithmic) {
        plot->setAxisScaleEngine(QwtPlot::yLeft, new QwtLinearScaleEngine());
        if (linearAutoScale)
            plot->setAxisAutoScale(QwtPlot::yLeft);
        else
            plot->setAxisScale(QwtPlot::yLeft, linearLower, linearUpper, 0);
        plot->replot();
        return;
    }
    // A smallest of zero means no value has been found yet. The test !(y > 0) also drops NaN, and
    // non-positive or infinite values cannot sit on a log axis.
    double smallest = 0, largest = 0;
    for (const QwtPlotItem* item : plot->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        const auto* curve = static_cast<const QwtPlotCurve*>(item);
        for (size_t i = 0; i < curve->dataSize(); ++i) {
            const double y = curve->sample(static_cast<int>(i)).y();
            if (!(y > 0) || !std::isfinite(y))
                continue;
            smallest = smallest > 0 ? std::min(smallest, y) : y;
            largest = std::max(largest, y);
        }
    }
    plot->setAxisScaleEngine(QwtPlot::yLeft, new QwtLogScaleEngine(10));
    if (smallest > 0) {
        // Strictly below the smallest value, so that its point is drawn above the axis' end.
        int lowest = decadeAtOrBelow(smallest);
        if (std::pow(10.0, lowest) == smallest)
            --lowest;
        // For values from 0.5 to 120, lowest is -1 because 0.5 is not a power of ten. Highest
        // starts at 2, and 10^2 < 120 raises it to 3, so the axis runs from 0.1 to 1000. A
        // smallest value of exactly 1 also gives lowest -1, through the decrement.
        int highest = decadeAtOrBelow(largest);
        if (std::pow(10.0, highest) < largest)
            ++highest;
        plot->setAxisScale(QwtPlot::yLeft, std::pow(10.0, lowest), std::pow(10.0, highest), 1.0); // a decade a step
    } else {
        plot->setAxisAutoScale(QwtPlot::yLeft);
    }
    plot->replot();
}

std::optional<PlotWindowCommands::ImageFormat> PlotWindowCommands::formatOfFileName(const QString& fileName)
{
    // Only the text after the last dot counts, lower-cased: "plot.PNG" is Png, while
    // "plot.png.bak" matches no format.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    for (ImageFormat format : {ImageFormat::Png, ImageFormat::Svg, ImageFormat::Pdf})
        if (suffix == QLatin1String(suffixOf(format)))
            return format;
    return std::nullopt;
}

QString PlotWindowCommands::saveImage(const QString& fileName, ImageFormat format) const
{
    const QString shownName = QDir::toNativeSeparators(fileName);
    const QFileInfo target(fileName);
    const QString suffix = QLatin1String(suffixOf(format));
    // The temporary file sits in the target's directory, so the final rename stays within it.
    // QTemporaryFile replaces the six X's with a unique part.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                             + QStringLiteral(".XXXXXX.") + suffix);
    if (!temporary.open())
        return tr("Cannot save %1: %2").arg(shownName, temporary.errorString());
    // Closed so the renderer can write it by name; the object still deletes the file on any early
    // return below.
    temporary.close();

    // At the plot's size on a screen of 96 dots per inch.
    const int resolution = 96;
    // Pixels to millimetres: a 600 by 400 plot is 158.75 by about 105.8 mm, which at 96 dpi
    // renders back to 600 by 400 pixels.
    const QSizeF sizeMM = QSizeF(plot->size()) * 25.4 / resolution;
    QwtPlotRenderer renderer;
    renderer.renderDocument(plot, temporary.fileName(), suffix, sizeMM, resolution);
    // renderDocument returns nothing, so an empty file is the only sign that writing failed.
    if (QFileInfo(temporary.fileName()).size() == 0)
        return tr("Cannot save %1: the image could not be written").arg(shownName);

    // A new file gets the permissions a file usually has; a replaced one keeps its own.
    QFile::setPermissions(temporary.fileName(),
                          target.exists() ? QFile::permissions(fileName)
                                          : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // rename() replaces the target in one step; QFile::rename does not replace.
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(fileName).constData()) != 0)
        return tr("Cannot save %1: %2").arg(shownName, QString::fromLocal8Bit(std::strerror(errno)));
    // Once renamed, the file is the target; turning auto-remove off stops the destructor from
    // removing it by the temporary name.
    temporary.setAutoRemove(false);
    return QString();
}

QImage PlotWindowCommands::image() const
{
    // Filled white so that areas the renderer leaves untouched stay white in the copied image.
    QImage drawn(plot->size(), QImage::Format_ARGB32);
    drawn.fill(Qt::white);
    QwtPlotRenderer().renderTo(plot, drawn);
    return drawn;
}

void PlotWindowCommands::onSaveImage()
{
    const QString png = tr("PNG image (*.png)");
    const QString svg = tr("SVG image (*.svg)");
    const QString pdf = tr("PDF document (*.pdf)");
    const FileDialog::SaveAnswer answer = FileDialog::getSaveFileName(
        tr("Save Image"), QDir::homePath() + QStringLiteral("/plot.png"), QStringList{png, svg, pdf}.join(";;"));
    if (answer.fileName.isEmpty())
        return;
    QString fileName = answer.fileName;
    std::optional<ImageFormat> format = formatOfFileName(fileName);
    if (!format) {
        // A name without a known suffix takes the chosen filter's.
        format = answer.filter == svg ? ImageFormat::Svg : answer.filter == pdf ? ImageFormat::Pdf : ImageFormat::Png;
        fileName += QLatin1Char('.') + QLatin1String(suffixOf(*format));
    }
    if (const QString why = saveImage(fileName, *format); !why.isEmpty())
        QMessageBox::warning(plot, tr("Save Image"), why);
}

void PlotWindowCommands::onCopyImage()
{
    QGuiApplication::clipboard()->setImage(image(), QClipboard::Clipboard);
}
