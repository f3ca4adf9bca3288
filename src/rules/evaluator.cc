#include "rules/evaluator.h"
