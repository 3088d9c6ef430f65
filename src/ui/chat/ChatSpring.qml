import QtQuick

// A spring given as the chat's motions are written: its response (the period of the undamped
// spring, in seconds) and its damping fraction (1: no overshoot). Qt's spring advances in 16 ms
// steps, velocity += spring × distance − damping × velocity; these are the stiffness
// (2π / response)² and damping 4π × fraction / response of a unit mass, per step.
SpringAnimation {
    property real response: 0.3
    property real dampingFraction: 0.8
    spring: 0.016 * Math.pow(2 * Math.PI / response, 2)
    damping: 0.016 * 4 * Math.PI * dampingFraction / response
    epsilon: 0.0005
}
