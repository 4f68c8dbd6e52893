/*
 * Returns the first row's name, so RULE_DESTIN shows as "destin", never "dst".
 */
#include "rules/rule_keywords.h"

const char *rule_type_name(int type)
{
    for (const rule_keyword &row : rule_keywords)
        if (row.id == type)
            return row.name;
    return "?";
}
