// One row per parameter of the frei0r filter, set by its index: a slider over the range that does
// something (0 to 100 % of the parameter), a check box for an on/off switch or a list of named
// values, each with an undo button back to the default and a keyframes button; then the seed. The filter's "threads" property is
// left alone: slicing the frame would give every band an effect instance animated on its own.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.KeyframableFilter {
    id: root

    property string summary: @SUMMARY@
    property var parameterNames: @NAMES@
    property var parameterLabels: @LABELS@
    property var parameterExplanations: @EXPLANATIONS@
    property var parameterKinds: @KINDS@
    property var lowValues: @LOWS@
    property var highValues: @HIGHS@
    property var optionNames: @OPTION_NAMES@
    property var optionValues: @OPTION_VALUES@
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

    // The value row i shows, as the filter takes it.
    function rowValue(i) {
        var row = rows.itemAt(i);
        if (parameterKinds[i] === 'switch')
            return row.checkBox.checked ? highValues[i] : 0;
        if (parameterKinds[i] === 'choice')
            return optionValues[i][Math.max(0, row.comboBox.currentIndex)];
        return row.slider.value / 100;
    }

    // The option of row i nearest to a value.
    function nearestOption(i, value) {
        var best = 0;
        for (var k = 1; k < optionValues[i].length; ++k) {
            if (Math.abs(optionValues[i][k] - value) < Math.abs(optionValues[i][best] - value))
                best = k;
        }
        return best;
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
            var value = unset ? defaultValues[i] : filter.getDouble(parameter, position);
            row.slider.value = value * 100;
            row.checkBox.checked = value >= highValues[i];
            if (parameterKinds[i] === 'choice')
                row.comboBox.currentIndex = nearestOption(i, value);
            row.keyframesButton.checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(parameter) > 0;
            row.slider.enabled = active;
            row.checkBox.enabled = active;
            row.comboBox.enabled = active;
        }
        var seed = parseInt(filter.get(seedProperty));
        seedBox.value = isNaN(seed) ? defaultSeed : seed;
        blockUpdate = false;
    }

    function updateSimpleKeyframes() {
        setControls();
        for (var i = 0; i < rows.count; ++i) {
            var row = rows.itemAt(i);
            updateFilter(keyframableParameters[i], rowValue(i), row.keyframesButton, null);
        }
    }

    keyframableParameters: parameterNames.map(function (name, index) { return String(index); })
    startValues: defaultValues.slice()
    middleValues: defaultValues.slice()
    endValues: defaultValues.slice()
    width: 380
    height: 126 + 36 * parameterNames.length
    Component.onCompleted: {
        if (filter.isNew) {
            // A preset the user saved under the same name is the user's: never replaced.
            if (filter.presets.indexOf(qsTr('Bold')) === -1) {
                setValues(boldValues);
                filter.savePreset(keyframableParameters, qsTr('Bold'));
            }
            setValues(defaultValues);
            filter.savePreset(keyframableParameters);
        }
        setControls();
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 8

        // What the effect does: Shotcut's list of filters shows only the search words.
        Label {
            text: summary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }

        RowLayout {
            Label {
                text: qsTr('Preset')
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: 110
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
                property alias checkBox: checkBox
                property alias comboBox: comboBox
                property alias keyframesButton: keyframesButton

                Label {
                    text: parameterLabels[index]
                    horizontalAlignment: Text.AlignRight
                    Layout.preferredWidth: 110

                    // The parameter's own name too, as command lines and saved projects use it.
                    Shotcut.HoverTip {
                        text: parameterExplanations[index] + ' (' + parameterNames[index] + ')'
                    }
                }

                Shotcut.SliderSpinner {
                    id: slider

                    visible: parameterKinds[index] === 'slider'
                    minimumValue: lowValues[index] * 100
                    maximumValue: highValues[index] * 100
                    suffix: ' %'
                    decimals: 1
                    Layout.fillWidth: true
                    onValueChanged: {
                        if (parameterKinds[index] === 'slider')
                            updateFilter(keyframableParameters[index], value / 100, keyframesButton, getPosition());
                    }
                }

                CheckBox {
                    id: checkBox

                    visible: parameterKinds[index] === 'switch'
                    Layout.fillWidth: true
                    onToggled: updateFilter(keyframableParameters[index], rowValue(index), keyframesButton, getPosition())
                }

                ComboBox {
                    id: comboBox

                    visible: parameterKinds[index] === 'choice'
                    model: optionNames[index]
                    Layout.fillWidth: true
                    onActivated: updateFilter(keyframableParameters[index], rowValue(index), keyframesButton, getPosition())
                }

                Shotcut.UndoButton {
                    onClicked: {
                        updateFilter(keyframableParameters[index], defaultValues[index], keyframesButton, getPosition());
                        setControls();
                    }
                }

                Shotcut.KeyframesButton {
                    id: keyframesButton

                    onToggled: {
                        toggleKeyframes(checked, keyframableParameters[index], rowValue(index));
                        setControls();
                    }
                }
            }
        }

        RowLayout {
            Label {
                text: qsTr('Seed')
                horizontalAlignment: Text.AlignRight
                Layout.preferredWidth: 110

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
