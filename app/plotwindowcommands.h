#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <optional>

class QAction;
class QwtPlot;

// The plot window's own commands, in its context menu and on their usual keys:
// "Logarithmic concentration axis" (off when the window opens), "Save Image…" (PNG, SVG or
// PDF) and "Copy Image". Made as a child of the plot, it lives as long as the plot does.
class PlotWindowCommands : public QObject
{
    Q_OBJECT
public:
    // Adds the commands to a plot whose axes and curves are set; the concentration axis as
    // it is now is the linear one the first command returns to.
    explicit PlotWindowCommands(QwtPlot* plot);

    // Linear: the axis as the plot was made. Logarithmic: base 10, a major tick at every
    // decade, from the decade just below the smallest positive value of the curves to the
    // decade at or above the largest (Qwt's automatic scale when no value is positive).
    void setLogarithmicConcentrationAxis(bool logarithmic);

    enum class ImageFormat { Png, Svg, Pdf };
    // The format a file name's suffix asks for (case-insensitive), or none.
    static std::optional<ImageFormat> formatOfFileName(const QString& fileName);
    // Writes the plot as it is drawn to the file, first under a temporary name beside it, then
    // renamed over it: a failed save leaves an existing file as it was. Returns why it could
    // not, empty when written.
    QString saveImage(const QString& fileName, ImageFormat format) const;
    // The plot drawn at its size on the screen.
    QImage image() const;

private:
    void onSaveImage();
    void onCopyImage();

    QwtPlot* plot;
    QAction* logAxisAction = nullptr;
    // The concentration axis as the plot was made.
    bool linearAutoScale = true;
    double linearLower = 0;
    double linearUpper = 0;
};
