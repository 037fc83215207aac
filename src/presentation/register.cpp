// Scene-data names of the presentation components: renderers, camera, UI, audio, animation, timeline,
// localization.
#include "presentation/register.h"

#include "presentation/animation.h"
#include "presentation/audio.h"
#include "presentation/camera.h"
#include "presentation/localization.h"
#include "presentation/particles.h"
#include "engine/registry.h"
#include "presentation/render.h"
#include "presentation/timeline.h"
#include "presentation/ui.h"

namespace ms {

// An animation event's fixed argument: a number, a bool or a string in data.
template <>
struct FieldCodec<Value> {
    // The JSON type alone picks the kind: 3 and 3.5 both become a Number, true becomes a Bool, and
    // "3" in quotes stays a String. Null gives the none value, which differs from an empty string.
    // An array or object goes to ctx.fail, and that branch assigns nothing to v.
    static void read(const Json& j, Value& v, LoadContext& ctx) {
        if (j.is_null())
            v = Value::none();
        else if (j.is_boolean())
            v = Value::boolean(j.get<bool>());
        else if (j.is_number())
            v = Value::num(j.get<double>());
        else if (j.is_string())
            v = Value::str(j.get<std::string>());
        else
            ctx.fail("expected a number, true/false or a string");
    }
    // The reverse of read for the kinds it can produce. A kind without a case here is written as
    // null and so reads back as none; a new literal kind needs a branch in both functions to
    // survive a round trip.
    static Json write(const Value& v) {
        switch (v.kind) {
            case Value::Kind::Bool: return v.b;
            case Value::Kind::Number: return v.number;
            case Value::Kind::String: return v.text;
            default: return nullptr;
        }
    }
};

// Binds type names, field names and callable operations to C++ members. The strings are what data
// has to use, and they can differ from the member: AnimEvent's argument is "arg", and the op
// "SetMaterial" runs setMaterial. Renaming a member leaves data valid as long as the string stays.
// Enumerations and records are listed ahead of the types whose fields use them. Runtime state such
// as MeshRenderer::flash has no entry here.
void registerPresentationTypes(Registry& r) {
    r.enumeration<Shape>("Shape", {{"Box", 0}, {"Sphere", 1}, {"Capsule", 2}, {"Cylinder", 3}, {"Plane", 4}});
    r.enumeration<TextAlign>("TextAlign", {{"Left", 0}, {"Center", 1}, {"Right", 2}});
    r.enumeration<FillMethod>("FillMethod", {{"Horizontal", 0}, {"Vertical", 1}, {"Radial", 2}});
    r.enumeration<TweenKind>("TweenKind", {{"Scale", 0}, {"Punch", 1}, {"Fade", 2}, {"Move", 3}});

    // Rendering.
    r.component<MeshRenderer>("MeshRenderer")
        .field("shape", &MeshRenderer::shape)
        .field("size", &MeshRenderer::size)
        .field("color", &MeshRenderer::color)
        .field("material", &MeshRenderer::material)
        .field("castShadows", &MeshRenderer::castShadows)
        .field("unlit", &MeshRenderer::unlit)
        .field("grid", &MeshRenderer::grid)
        .op("SetMaterial", &MeshRenderer::setMaterial);
    r.component<Light>("Light")
        .field("directional", &Light::directional)
        .field("color", &Light::color)
        .field("intensity", &Light::intensity)
        .field("range", &Light::range);
    // The numbers repeat the order of enum class Palette, whose enumerators have no explicit
    // values. Inserting one before Night shifts the C++ values, and the names here would select
    // the wrong look until the numbers follow.
    r.enumeration<Palette>("Palette", {{"Day", 0}, {"Dusk", 1}, {"Night", 2}});
    // Apart from palette, each field is an override that counts only when it is zero or more; for
    // colours the red channel decides. Palette Night with fogEnd 60 keeps that palette's fogStart
    // of 18 and only pulls the far end in from 110.
    r.component<Environment>("Environment")
        .field("palette", &Environment::palette)
        .field("skyTop", &Environment::skyTop)
        .field("skyHorizon", &Environment::skyHorizon)
        .field("sunColor", &Environment::sunColor)
        .field("fogColor", &Environment::fogColor)
        .field("ambientSky", &Environment::ambientSky)
        .field("ambientGround", &Environment::ambientGround)
        .field("sunSize", &Environment::sunSize)
        .field("fogStart", &Environment::fogStart)
        .field("fogEnd", &Environment::fogEnd)
        .field("lightScale", &Environment::lightScale);
    // Lookup is by exact name and the first match wins, so a second entry with the same name is
    // never reached. An entry without a color keeps opaque white.
    r.record<MaterialEntry>("MaterialEntry").field("name", &MaterialEntry::name).field("color", &MaterialEntry::color);
    r.asset<MaterialTable>("MaterialTable").field("materials", &MaterialTable::materials);

    // Effects.
    r.component<ParticleEmitter>("ParticleEmitter")
        .field("rate", &ParticleEmitter::rate)
        .field("burst", &ParticleEmitter::burst)
        .field("duration", &ParticleEmitter::duration)
        .field("loop", &ParticleEmitter::loop)
        .field("lifetime", &ParticleEmitter::lifetime)
        .field("speed", &ParticleEmitter::speed)
        .field("direction", &ParticleEmitter::direction)
        .field("spread", &ParticleEmitter::spread)
        .field("emitRadius", &ParticleEmitter::emitRadius)
        .field("gravity", &ParticleEmitter::gravity)
        .field("drag", &ParticleEmitter::drag)
        .field("size", &ParticleEmitter::size)
        .field("colorStart", &ParticleEmitter::colorStart)
        .field("colorEnd", &ParticleEmitter::colorEnd)
        .field("additive", &ParticleEmitter::additive)
        .field("stretch", &ParticleEmitter::stretch)
        .field("shape", &ParticleEmitter::shape)
        .field("maxParticles", &ParticleEmitter::maxParticles)
        .field("playOnStart", &ParticleEmitter::playOnStart)
        .field("destroyWhenDone", &ParticleEmitter::destroyWhenDone)
        .op("Play", &ParticleEmitter::play)
        .op("Stop", &ParticleEmitter::stop)
        .op("Emit", &ParticleEmitter::emit);
    r.component<ShakeOnStart>("ShakeOnStart")
        .field("amplitude", &ShakeOnStart::amplitude)
        .field("seconds", &ShakeOnStart::seconds)
        .field("range", &ShakeOnStart::range);
    r.component<HitFlash>("HitFlash").field("duration", &HitFlash::duration).op("Flash", &HitFlash::Flash);
    // Show needs a fraction from 0 to 1, so the event that calls it has to supply a number. The
    // current fraction and the hide time are runtime state and have no field.
    r.component<HealthBar>("HealthBar")
        .field("offset", &HealthBar::offset)
        .field("width", &HealthBar::width)
        .field("showSeconds", &HealthBar::showSeconds)
        .field("color", &HealthBar::color)
        .op("Show", &HealthBar::Show);

    // Cameras.
    r.component<Camera>("Camera")
        .field("fieldOfView", &Camera::fieldOfView)
        .field("nearClip", &Camera::nearClip)
        .field("farClip", &Camera::farClip)
        .field("background", &Camera::background);
    r.component<VirtualCamera>("VirtualCamera")
        .field("lookAt", &VirtualCamera::lookAt)
        .field("follow", &VirtualCamera::follow)
        .field("priority", &VirtualCamera::priority)
        .field("fieldOfView", &VirtualCamera::fieldOfView)
        .op("SetLookAt", &VirtualCamera::setLookAt);

    // UI.
    r.component<Canvas>("Canvas").field("sortOrder", &Canvas::sortOrder).field("keepsPointer", &Canvas::keepsPointer);
    // These are the inputs of UIRect::rect(), which works out the final rectangle on each call.
    // Anchors of 0 and 1 stretch with the parent and make sizeDelta a correction: with a pivot of
    // 0.5 and a sizeDelta of -20 the rectangle keeps a margin of 10 on both sides.
    r.component<UIRect>("UIRect")
        .field("anchorMin", &UIRect::anchorMin)
        .field("anchorMax", &UIRect::anchorMax)
        .field("pivot", &UIRect::pivot)
        .field("anchoredPosition", &UIRect::anchoredPosition)
        .field("sizeDelta", &UIRect::sizeDelta);
    r.component<UIText>("UIText")
        .field("text", &UIText::text)
        .field("fontSize", &UIText::fontSize)
        .field("color", &UIText::color)
        .field("alignment", &UIText::alignment);
    // The first {} in format is replaced by the stored integer, and a format without one gets the
    // number appended: for a stored 12, "Coins: {}" gives "Coins: 12" and "x" gives "x12". A key
    // with no stored value reads as 0.
    r.component<StoreValueText>("StoreValueText")
        .field("key", &StoreValueText::key)
        .field("format", &StoreValueText::format);
    // raycastTarget makes the image block buttons drawn beneath it, see buttonsAt. Decoration that
    // lies over buttons has to turn it off, or they stop responding. It has no effect on an image
    // that belongs to a button.
    r.component<UIImage>("UIImage")
        .field("color", &UIImage::color)
        .field("sprite", &UIImage::sprite)
        .field("filled", &UIImage::filled)
        .field("fillMethod", &UIImage::fillMethod)
        .field("fillAmount", &UIImage::fillAmount)
        .field("raycastTarget", &UIImage::raycastTarget);
    r.component<UIButton>("UIButton")
        .field("onClick", &UIButton::onClick)
        .field("interactable", &UIButton::interactable)
        .field("normalColor", &UIButton::normalColor)
        .field("disabledColor", &UIButton::disabledColor);
    // onValueChanged passes the new value as a number, and only when the clamped value really
    // changed. That lets a handler call SetValue back with the same value without starting a loop.
    // minValue may be larger than maxValue, as the two are put in order before clamping.
    r.component<UISlider>("UISlider")
        .field("minValue", &UISlider::minValue)
        .field("maxValue", &UISlider::maxValue)
        .field("value", &UISlider::value)
        .field("interactable", &UISlider::interactable)
        .field("onValueChanged", &UISlider::onValueChanged)
        .op("SetValue", &UISlider::setValue);
    // SetSensitivity takes a factor, the same unit the slider shows, so 1.5 is stored as 150. Both
    // references may stay empty: show() skips a missing slider or label.
    r.component<MouseLookSettings>("MouseLookSettings")
        .field("slider", &MouseLookSettings::slider)
        .field("invertLabel", &MouseLookSettings::invertLabel)
        .op("SetSensitivity", &MouseLookSettings::SetSensitivity)
        .op("ToggleInvertY", &MouseLookSettings::ToggleInvertY);
    r.component<QualitySetting>("QualitySetting")
        .field("label", &QualitySetting::label)
        .op("CycleQuality", &QualitySetting::CycleQuality);
    r.component<ButtonShine>("ButtonShine").field("period", &ButtonShine::period);
    // amount means something different for each kind: the starting scale for Scale, the extra
    // scale at the midpoint for Punch, the starting offset from rest for Move, and for Fade a
    // starting alpha in x with y and z unused. A duration of 0 or less jumps to the end on the
    // first frame.
    r.component<Tween>("Tween")
        .field("kind", &Tween::kind)
        .field("duration", &Tween::duration)
        .field("amount", &Tween::amount)
        .field("playOnEnable", &Tween::playOnEnable)
        .field("ignoreTimeScale", &Tween::ignoreTimeScale)
        .op("Restart", &Tween::restart);

    // Audio.
    r.component<AudioSource>("AudioSource")
        .field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("loop", &AudioSource::loop)
        .field("playOnStart", &AudioSource::playOnStart)
        .field("music", &AudioSource::music)
        .field("spatial", &AudioSource::spatial)
        .op("Play", &AudioSource::play)
        .op("Stop", &AudioSource::stop)
        .op("SetVolume", &AudioSource::setVolume);
    r.record<SoundEntry>("SoundEntry")
        .field("name", &SoundEntry::name)
        .field("clip", &SoundEntry::clip)
        .field("volume", &SoundEntry::volume);
    r.component<SoundPlayer>("SoundPlayer")
        .field("sounds", &SoundPlayer::sounds)
        .field("music", &SoundPlayer::music)
        .field("musicVolume", &SoundPlayer::musicVolume)
        .field("sfxVolume", &SoundPlayer::sfxVolume)
        .field("musicSource", &SoundPlayer::musicSource)
        .op("PlaySfx", &SoundPlayer::playSfx)
        .op("PlayMusic", &SoundPlayer::playMusic)
        .op("StopMusic", &SoundPlayer::stopMusic);

    // Animation.
    r.record<AnimEvent>("AnimEvent")
        .field("time", &AnimEvent::time)
        .field("operation", &AnimEvent::operation)
        .field("arg", &AnimEvent::argument);
    r.enumeration<TrackProperty>("TrackProperty", {{"Position", 0}, {"Rotation", 1}, {"Scale", 2}});
    r.record<AnimKey>("AnimKey").field("time", &AnimKey::time).field("value", &AnimKey::value);
    r.record<AnimTrack>("AnimTrack")
        .field("target", &AnimTrack::target)
        .field("property", &AnimTrack::property)
        .field("keys", &AnimTrack::keys);
    r.asset<AnimClip>("AnimClip").field("tracks", &AnimClip::tracks);
    r.record<AnimState>("AnimState")
        .field("name", &AnimState::name)
        .field("length", &AnimState::length)
        .field("loop", &AnimState::loop)
        .field("next", &AnimState::next)
        .field("events", &AnimState::events)
        .field("clip", &AnimState::clip)
        .field("tracks", &AnimState::tracks)
        .field("blend", &AnimState::blend);
    r.record<AnimCondition>("AnimCondition")
        .field("parameter", &AnimCondition::parameter)
        .field("value", &AnimCondition::value);
    r.record<AnimTransition>("AnimTransition")
        .field("from", &AnimTransition::from)
        .field("to", &AnimTransition::to)
        .field("conditions", &AnimTransition::conditions);
    r.component<Animator>("Animator")
        .field("states", &Animator::states)
        .field("transitions", &Animator::transitions)
        .field("boolParameters", &Animator::boolParameters)
        .field("triggerParameters", &Animator::triggerParameters)
        .field("defaultState", &Animator::defaultState)
        .field("speed", &Animator::speed)
        .field("blendTime", &Animator::blendTime)
        .op("Play", &Animator::play)
        .op("SetTrigger", &Animator::setTrigger)
        .op("ResetTrigger", &Animator::resetTrigger);

    // Timeline.
    r.record<ActivationTrack>("ActivationTrack")
        .field("target", &ActivationTrack::target)
        .field("start", &ActivationTrack::start)
        .field("end", &ActivationTrack::end);
    // A signal placed after the director's duration does not fire, because the clock is clamped to
    // the duration on the last frame. With duration 3, a signal at 3 fires just before onStopped
    // and one at 3.5 is skipped.
    r.record<SignalTrack>("SignalTrack").field("time", &SignalTrack::time).field("signal", &SignalTrack::signal);
    // Play on a running director starts it over without raising onStopped, and Stop on an idle one
    // does nothing. Reaching the duration and calling Stop both raise onStopped, so a listener
    // cannot tell them apart from the event alone.
    r.component<TimelineDirector>("TimelineDirector")
        .field("duration", &TimelineDirector::duration)
        .field("playOnAwake", &TimelineDirector::playOnAwake)
        .field("ignoreTimeScale", &TimelineDirector::ignoreTimeScale)
        .field("activations", &TimelineDirector::activations)
        .field("signals", &TimelineDirector::signals)
        .field("onStopped", &TimelineDirector::onStopped)
        .op("Play", &TimelineDirector::play)
        .op("Stop", &TimelineDirector::stop);

    // Localization.
    r.component<Localize>("Localize").field("term", &Localize::term).op("SetTerm", &Localize::setTerm);
}

}  // namespace ms
