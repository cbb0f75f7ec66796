#include "app/applicationicon.h"

QIcon applicationIcon()
{
    // The resource sits in a static library: registered here, so that every program that can
    // ask for the icon links it.
    Q_INIT_RESOURCE(icon);
    return QIcon(QStringLiteral(":/icons/zelkora.png"));
}
