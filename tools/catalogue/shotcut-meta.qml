import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: @TITLE@
    keywords: @KEYWORDS@
    mlt_service: @SERVICE@
    objectName: @OBJECT_NAME@
    qml: 'ui.qml'

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: @SIMPLE_PROPERTIES@
        parameters: [
@KEYFRAME_PARAMETERS@        ]
    }
}
