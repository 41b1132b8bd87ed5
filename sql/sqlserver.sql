-- Widths are bytes of the Chinese (GBK) code page, as the Chinese_PRC collation counts them.
IF DB_ID('Kavrel') IS NULL CREATE DATABASE Kavrel COLLATE Chinese_PRC_CI_AS;
GO
USE Kavrel;
GO
IF OBJECT_ID('EnrollData') IS NULL
CREATE TABLE EnrollData (
    Id int IDENTITY(1,1) PRIMARY KEY,
    Name varchar(6),
    Sex varchar(2),
    IDCard varchar(50),
    Photo image,
    College varchar(20),
    Major varchar(20),
    Grade varchar(10),
    Phone varchar(50),
    ExamRoom int,
    ExamChair int,
    ExamNumber varchar(50),
    ExamTime varchar(50),
    ExamYear varchar(10)
);
GO
