// One slider per parameter of the frei0r filter, set by its index as 0 to 100 %, each with an
// undo button back to the default and a keyframes button. The filter's "threads" property is
// left alone: slicing the frame would give every band an effect instance animated on its own.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.KeyframableFilter {
    id: root

    property var parameterNames: @NAMES@
    property var parameterExplanations: @EXPLANATIONS@
    property var defaultValues: @DEFAULTS@
    property var boldValues: @BOLD_VALUES@
    // Where the filter's random numbers start: a whole number, not keyframed.
    property string seedProperty: @SEED_PROPERTY@
    property string seedExplanation: @SEED_EXPLANATION@
    property int defaultSeed: @DEFAULT_SEED@

    function setValues(values) {
        for (var i in keyframableParameters)
            filter.set(keyframableParameters[i], values[i]);
    }

    function setControls() {
        var position = getPosition();
        var active = isSimpleKeyframesActive();
        blockUpdate = true;
        for (var i = 0; i < rows.count; ++i) {
            var row = rows.itemAt(i);
            var parameter = keyframableParameters[i];
            // A project saved without the parameter leaves the filter at its default.
            var unset = filter.get(parameter) === '';
            row.slider.value = (unset ? defaultValues[i] : filter.getDouble(parameter, position)) * 100;
            row.keyframesButton.checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(parameter) > 0;
            row.slider.enabled = active;
        }
        var seed = parseInt(filter.get(seedProperty));
        seedBox.value = isNaN(seed) ? defaultSeed : seed;
        blockUpdate = false;
    }

    function updateSimpleKeyframes() {
        setControls();
        for (var i = 0; i < rows.count; ++i) {
            var row = rows.itemAt(i);
            updateFilter(keyframableParameters[i], row.slider.value / 100, row.keyframesButton, null);
        }
    }

    keyframableParameters: parameterNames.map(function (name, index) { return String(index); })
    startValues: defaultValues.slice()
    middleValues: defaultValues.slice()
    endValues: defaultValues.slice()
    width: 350
    height: 86 + 36 * parameterNames.length
    Component.onCompleted: {
        if (filter.isNew) {
            setValues(boldValues);
            filter.savePreset(keyframableParameters, qsTr('Bold'));
            setValues(defaultValues);
            filter.savePreset(keyframableParameters);
        }
        setControls();
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8

        RowLayout {
            Label {
                text: qsTr('Preset')
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: 80
            }

            Shotcut.Preset {
                parameters: keyframableParameters
                Layout.fillWidth: true
                onBeforePresetLoaded: resetSimpleKeyframes()
                onPresetSelected: {
                    setControls();
                    initializeSimpleKeyframes();
                }
            }
        }

        Repeater {
            id: rows

            model: parameterNames.length

            RowLayout {
                property alias slider: slider
                property alias keyframesButton: keyframesButton

                Label {
                    text: parameterNames[index]
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: 80

                    Shotcut.HoverTip {
                        text: parameterExplanations[index]
                    }
                }

                Shotcut.SliderSpinner {
                    id: slider

                    minimumValue: 0
                    maximumValue: 100
                    suffix: ' %'
                    decimals: 1
                    Layout.fillWidth: true
                    onValueChanged: updateFilter(keyframableParameters[index], value / 100, keyframesButton, getPosition())
                }

                Shotcut.UndoButton {
                    onClicked: slider.value = defaultValues[index] * 100
                }

                Shotcut.KeyframesButton {
                    id: keyframesButton

                    onToggled: {
                        toggleKeyframes(checked, keyframableParameters[index], slider.value / 100);
                        setControls();
                    }
                }
            }
        }

        RowLayout {
            Label {
                text: qsTr('Seed')
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: 80

                Shotcut.HoverTip {
                    text: seedExplanation
                }
            }

            SpinBox {
                id: seedBox

                from: 0
                to: 2147483647
                editable: true
                Layout.fillWidth: true
                onValueModified: filter.set(seedProperty, String(value))
            }

            Shotcut.UndoButton {
                onClicked: {
                    seedBox.value = defaultSeed;
                    filter.set(seedProperty, String(defaultSeed));
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        function onInChanged() {
            updateSimpleKeyframes();
        }

        function onOutChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateInChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateOutChanged() {
            updateSimpleKeyframes();
        }

        function onPropertyChanged(name) {
            setControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setControls();
        }

        target: producer
    }
}
