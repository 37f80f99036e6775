// The texts of a record listing, shared by the program's listing and by
// records-dump, which shows saved files the same way.
#ifndef RECORDS_LISTING_H
#define RECORDS_LISTING_H

#define LISTING_DATE "\nDate:  %s"
#define LISTING_NAME "\nName:  %s"
#define LISTING_AGE "\nAge:  %s"
#define LISTING_OCCUPATION "\nOccupation:  %s"
#define LISTING_END "\n\n"

#endif
