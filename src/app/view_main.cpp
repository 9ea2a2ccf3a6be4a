// tomeloom-view FILE: any file shown the way a record is shown.

int main() { return 0; }
