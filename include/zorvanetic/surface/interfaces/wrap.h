#pragma once

#include <memory>

#include "zorvanetic/collection/obj_collection.h"
#include "zorvanetic/collection/obj_element.h"
#include "zorvanetic/export.h"
#include "zorvanetic/record/rpc_data_class.h"
#include "zorvanetic/surface/interfaces/obj_collection_interface.h"
#include "zorvanetic/surface/interfaces/obj_element_interface.h"
#include "zorvanetic/surface/interfaces/rpc_data_class_interface.h"

// Dispatch interfaces over native objects the C++ API made, for a host that
// hands them on to late-bound code. Each returns a counted reference.
namespace zorvanetic::surface {

ZORVANETIC_API ObjCollectionInterface* WrapCollection(std::shared_ptr<ObjCollection> collection);
ZORVANETIC_API ObjElementInterface* WrapElement(ObjElementRef element);
ZORVANETIC_API RPCDataClassInterface* WrapRecord(std::shared_ptr<RPCDataClass> record);

}  // namespace zorvanetic::surface
