// The published interface identifiers, built in this order when the library
// loads. Only the ones the faces answer are ever compared.
#include "vst3/Vst3Api.h"

namespace Steinberg {

// FUnknown requests are checked against this value; the factory answers it with the same pointer
// as its three factory interfaces.
const FUID FUnknown::iid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
// Some identifiers are plain namespace constants rather than static members of an interface class,
// so they carry an _iid suffix instead.
const FUID IPlugView_iid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
const FUID IPlugFrame_iid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
const FUID IPluginBase::iid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
const FUID IPluginFactory::iid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
const FUID IPluginFactory2::iid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
const FUID IPluginFactory3::iid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
const FUID Vst::IComponent::iid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
const FUID Vst::IAudioProcessor::iid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
const FUID Vst::IComponentHandler::iid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
const FUID Vst::IEditController::iid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
const FUID Vst::IMidiMapping::iid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
const FUID IUnitHandler_iid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);
const FUID IUnitInfo_iid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
const FUID IProgramListData_iid(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF);
const FUID IUnitData_iid(0x6C389611, 0xD391455D, 0xB870B833, 0x94A0EFDD);
const FUID IBStream::iid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
const FUID Vst::IEventList::iid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
const FUID Vst::IParamValueQueue::iid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
// Within this file the constants are built in the order written, but their order relative to
// statics in other files, such as the class id in the entry file, is unspecified, so no other
// file's static initializer may read them.
const FUID Vst::IParameterChanges::iid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

}  // namespace Steinberg
